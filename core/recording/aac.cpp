/*
 * Turns 16-bit samples into AAC packets through libavcodec, and writes and reads the ADTS framing
 * around such packets. `Encoder::create` loads the library and opens the codec; `encode` cuts the
 * input into frames of FRAME samples and holds back the remainder; `finish` sends that remainder
 * and drains the codec. All of them work on one `State`, whose `send` and `receive` pass frames in
 * and packets out. `finish` gives the state up, so any later call on the encoder returns an error.
 */
#include "core/recording/aac.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#ifdef TOLVANE_LAZY_LIBAVCODEC
#include "core/lazy_library.h"

extern "C" tolvane_lazy_library tolvane_lazy_libavcodec_so_59;
#endif

namespace tolvane::recording::aac {

// The length counts the header too and is spread over 13 bits: two in byte 3, eight in byte 4,
// three at the top of byte 5. A payload of 200 gives 207, so these bytes are 0x40, 0x19 and 0xFF.
// More than 8,184 payload bytes would not fit.
std::array<std::uint8_t, 7> adts_header(std::size_t payload) {
  const std::size_t len = payload + 7;
  return {0xFF,
          0xF1,
          0x60,
          static_cast<std::uint8_t>(0x40 | ((len >> 11) & 3)),
          static_cast<std::uint8_t>((len >> 3) & 0xFF),
          static_cast<std::uint8_t>(((len & 7) << 5) | 0x1F),
          0xFC};
}

namespace {

// The frame length of a header at `p` with at least 7 bytes, or 0 when no
// header starts there.
std::size_t frame_length(const std::uint8_t* p) {
  // The mask leaves the MPEG version bit and the CRC bit open, while the sync bits must be set and
  // the layer bits zero.
  if (p[0] != 0xFF || (p[1] & ~0x09) != 0xF0) return 0;
  return (static_cast<std::size_t>(p[3] & 3) << 11) | (static_cast<std::size_t>(p[4]) << 3) | (p[5] >> 5);
}

}  // namespace

Result<std::vector<std::span<const std::uint8_t>>> adts_packets(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 7) return fail("no ADTS header at byte {}", pos);
    const std::uint8_t* p = bytes.data() + pos;
    // Tested apart from the length, so that a missing header and a bad length get different
    // messages.
    if (p[0] != 0xFF || (p[1] & ~0x09) != 0xF0) return fail("no ADTS header at byte {}", pos);
    std::size_t len = frame_length(p);
    if (len < 8 || len > bytes.size() - pos) return fail("a truncated ADTS frame at byte {}", pos);
    out.push_back(bytes.subspan(pos + 7, len - 7));
    pos += len;
  }
  return out;
}

// Stops at the first frame that is not whole: frames of 207 and 150 bytes followed by 40 bytes of
// a longer one give 357 bytes and 2 packets.
WholeFrames whole_frames(std::span<const std::uint8_t> bytes) {
  WholeFrames w;
  while (bytes.size() - w.bytes >= 7) {
    std::size_t len = frame_length(bytes.data() + w.bytes);
    if (len < 8 || len > bytes.size() - w.bytes) break;
    w.bytes += len;
    ++w.packets;
  }
  return w;
}

// 0x666D743F reads as 'fmt?', while -22 is 0xFFFFFFEA, which is not printable, and is written as
// -22.
std::string status_text(std::string_view call, std::int32_t status) {
  const auto u = static_cast<std::uint32_t>(status);
  char four[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                  static_cast<char>(u)};
  bool printable = true;
  for (char c : four) printable = printable && c >= 0x20 && c <= 0x7E;
  if (printable) return fmt::format("{} failed: '{}'", call, std::string_view(four, 4));
  return fmt::format("{} failed: {}", call, status);
}

namespace {

// libavcodec and libavutil are opened on their first call
// (cmake/lazy_library.cmake), so a command that never records loads
// neither. Opening libavcodec here first turns a missing one into an error.
Result<void> loaded() {
  // Runs once per process, and a failure is kept as well: later calls return the same error
  // without trying again.
  static const std::string error = []() -> std::string {
#ifdef TOLVANE_LAZY_LIBAVCODEC
    if (auto opened = open_lazy_library(tolvane_lazy_libavcodec_so_59); !opened) return opened.error().message();
#endif
    // The encoder's own chatter ("Qavg: …") would break the meter's line.
    av_log_set_level(AV_LOG_QUIET);
    return {};
  }();
  if (!error.empty()) return fail(Error(error).context("loading libavcodec"));
  return {};
}

}  // namespace

struct Encoder::State {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // Samples still short of a whole frame, carried from one `encode` to the next.
  std::vector<std::int16_t> pending;
  // Counts samples, since the time base is 1/16,000 of a second.
  std::int64_t pts = 0;

  ~State() {
    if (packet) av_packet_free(&packet);
    if (frame) av_frame_free(&frame);
    if (ctx) avcodec_free_context(&ctx);
  }

  Error av_error(std::string_view call, int status) const {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Error e(status_text(call, status));
    if (av_strerror(status, text, sizeof text) == 0) return Error(fmt::format("{} ({})", e.message(), text));
    return e;
  }

  // Takes every packet the encoder has ready; `to_end` drains until the
  // encoder says it has ended.
  Result<void> receive(std::vector<Packet>& out, bool to_end) {
    for (;;) {
      int r = avcodec_receive_packet(ctx, packet);
      // Between frames, EAGAIN only means that the encoder wants more input. When draining there
      // is no more to give, so it falls through and is an error.
      if (r == AVERROR(EAGAIN) && !to_end) return {};
      if (r == AVERROR_EOF) return {};
      if (r < 0) return fail(av_error("avcodec_receive_packet", r));
      out.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  }

  Result<void> send(const std::int16_t* samples, int count, std::vector<Packet>& out) {
    // The encoder may still hold a reference to the last frame's buffer; writing into it without
    // this could change samples not yet encoded.
    int r = av_frame_make_writable(frame);
    if (r < 0) return fail(av_error("av_frame_make_writable", r));
    frame->nb_samples = count;
    auto* dst = reinterpret_cast<float*>(frame->data[0]);
    // Maps the 16-bit range to -1.0 up to just under 1.0: 16,384 becomes 0.5.
    for (int i = 0; i < count; ++i) dst[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
    frame->pts = pts;
    pts += count;
    for (;;) {
      r = avcodec_send_frame(ctx, frame);
      if (r != AVERROR(EAGAIN)) break;
      // The encoder wants its packets taken first.
      TRY(receive(out, false));
    }
    if (r < 0) return fail(av_error("avcodec_send_frame", r));
    return receive(out, false);
  }
};

Encoder::Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because the unique_ptr can only delete `State` where the type is complete.
Encoder::~Encoder() = default;

Result<std::unique_ptr<Encoder>> Encoder::create() {
  TRY(loaded());
  // From here on every early return frees what was allocated so far through the destructor of
  // `State`.
  auto st = std::make_unique<State>();
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return fail("libavcodec has no \"aac\" encoder");
  st->ctx = avcodec_alloc_context3(codec);
  if (!st->ctx) return fail("avcodec_alloc_context3 failed");
  AVCodecContext* c = st->ctx;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = 16'000;
  c->bit_rate = BIT_RATE;
  c->thread_count = 1;
  c->profile = FF_PROFILE_AAC_LOW;
  c->time_base = AVRational{1, 16'000};
  av_channel_layout_default(&c->ch_layout, 1);
  if (int r = avcodec_open2(c, codec, nullptr); r < 0) return fail(st->av_error("avcodec_open2", r));
  // Known only once the codec is open. `encode` cuts its input by FRAME, so any other size has to
  // be refused.
  if (c->frame_size != static_cast<int>(FRAME))
    return fail("the aac encoder takes {} samples a frame, not {}", c->frame_size, FRAME);
  st->frame = av_frame_alloc();
  st->packet = av_packet_alloc();
  if (!st->frame || !st->packet) return fail("libavcodec could not allocate a frame");
  st->frame->format = AV_SAMPLE_FMT_FLTP;
  st->frame->sample_rate = 16'000;
  st->frame->nb_samples = static_cast<int>(FRAME);
  if (int r = av_channel_layout_copy(&st->frame->ch_layout, &c->ch_layout); r < 0)
    return fail(st->av_error("av_channel_layout_copy", r));
  if (int r = av_frame_get_buffer(st->frame, 0); r < 0) return fail(st->av_error("av_frame_get_buffer", r));
  st->pending.reserve(FRAME * 4);
  auto enc = std::unique_ptr<Encoder>(new Encoder(std::move(st)));
  enc->priming_frames_ = static_cast<std::uint32_t>(std::max(0, c->initial_padding));
  return enc;
}

// With 1,000 samples waiting and 2,100 new ones, 24 complete the first frame, two more frames go
// straight from `samples`, and 28 wait for the next call.
Result<std::vector<Packet>> Encoder::encode(std::span<const std::int16_t> samples) {
  if (!state_) return fail("the AAC encoder has finished");
  State& s = *state_;
  std::vector<Packet> out;
  std::size_t pos = 0;
  // Whole frames straight from the caller's block; only the rest waits.
  if (!s.pending.empty()) {
    std::size_t take = std::min<std::size_t>(FRAME - s.pending.size(), samples.size());
    s.pending.insert(s.pending.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    pos = take;
    if (s.pending.size() < FRAME) return out;
    TRY(s.send(s.pending.data(), FRAME, out));
    s.pending.clear();
  }
  for (; samples.size() - pos >= FRAME; pos += FRAME) TRY(s.send(samples.data() + pos, FRAME, out));
  s.pending.assign(samples.begin() + static_cast<std::ptrdiff_t>(pos), samples.end());
  return out;
}

Result<std::vector<Packet>> Encoder::finish() {
  if (!state_) return fail("the AAC encoder has finished");
  // Taking the state out makes this the last call that can succeed, and frees the codec on every
  // way out.
  auto st = std::move(state_);
  std::vector<Packet> out;
  if (!st->pending.empty()) TRY(st->send(st->pending.data(), static_cast<int>(st->pending.size()), out));
  for (;;) {
    // A null frame tells the encoder that no input follows; only then does it give up the packets
    // it holds back and report the end.
    int r = avcodec_send_frame(st->ctx, nullptr);
    if (r != AVERROR(EAGAIN)) {
      if (r < 0 && r != AVERROR_EOF) return fail(st->av_error("avcodec_send_frame", r));
      break;
    }
    TRY(st->receive(out, false));
  }
  TRY(st->receive(out, true));
  return out;
}

}  // namespace tolvane::recording::aac

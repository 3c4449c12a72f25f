#include "core/photos/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tolvane::photos {
namespace {

// The taps of every output position along one axis: `count[i]` weights
// from source index `start[i]`, stored `stride` apart.
struct Weights {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  std::vector<float> w;
  std::size_t stride = 0;
};

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

Weights lanczos_weights(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(in) / out;  // source pixels per output pixel
  const double filter_scale = std::max(1.0, scale);
  const double support = 3.0 * filter_scale;
  Weights ws;
  ws.stride = static_cast<std::size_t>(std::ceil(support * 2.0)) + 2;
  ws.start.resize(out);
  ws.count.resize(out);
  ws.w.assign(ws.stride * out, 0.0f);
  std::vector<double> tmp(ws.stride);
  for (std::uint32_t i = 0; i < out; ++i) {
    const double center = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(in, std::ceil(center + support)));
    double sum = 0.0;
    std::size_t n = 0;
    for (std::int64_t j = lo; j < hi && n < ws.stride; ++j, ++n) {
      tmp[n] = lanczos3((static_cast<double>(j) + 0.5 - center) / filter_scale);
      sum += tmp[n];
    }
    if (n == 0 || std::fabs(sum) < 1e-12) {  // cannot happen for sane sizes; nearest pixel then
      const auto j = static_cast<std::int64_t>(std::min<double>(in - 1, std::floor(center)));
      ws.start[i] = static_cast<std::uint32_t>(j);
      ws.count[i] = 1;
      ws.w[ws.stride * i] = 1.0f;
      continue;
    }
    ws.start[i] = static_cast<std::uint32_t>(lo);
    ws.count[i] = static_cast<std::uint32_t>(n);
    for (std::size_t k = 0; k < n; ++k) ws.w[ws.stride * i + k] = static_cast<float>(tmp[k] / sum);
  }
  return ws;
}

// Each output pixel is the mean of the source pixels its box covers, the
// edge pixels weighted by the part inside the box.
Weights area_weights(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(in) / out;
  Weights ws;
  ws.stride = static_cast<std::size_t>(std::ceil(scale)) + 2;
  ws.start.resize(out);
  ws.count.resize(out);
  ws.w.assign(ws.stride * out, 0.0f);
  for (std::uint32_t i = 0; i < out; ++i) {
    const double a = i * scale, b = (i + 1) * scale;
    const auto lo = static_cast<std::uint32_t>(std::floor(a));
    const auto hi = std::min<std::uint32_t>(in, static_cast<std::uint32_t>(std::ceil(b)));
    std::size_t n = 0;
    for (std::uint32_t j = lo; j < hi && n < ws.stride; ++j, ++n) {
      const double cover = std::min<double>(b, j + 1.0) - std::max<double>(a, j);
      ws.w[ws.stride * i + n] = static_cast<float>(std::max(0.0, cover) / scale);
    }
    ws.start[i] = lo;
    ws.count[i] = static_cast<std::uint32_t>(std::max<std::size_t>(n, 1));
  }
  return ws;
}

std::uint8_t to_byte(float v, float unit) {
  const float s = v / unit;
  if (!(s > 0.0f)) return 0;
  if (s >= 255.0f) return 255;
  return static_cast<std::uint8_t>(s + 0.5f);
}

// Four floats, one SSE register: a pixel's channels side by side.
typedef float Lanes __attribute__((vector_size(16)));

// One output row at a time: the vertical taps into a float row of the
// source's width (contiguous, so it vectorises), then the horizontal taps
// on four lanes at once (for RGB the fourth is the next pixel's red,
// summed and dropped; each lane adds in the same order as one channel
// alone would, so the result is the same).
template <class T, std::size_t C>
std::vector<std::uint8_t> run(const Image& image, std::uint32_t width, std::uint32_t height, const Weights& wx,
                              const Weights& wy) {
  static_assert(C == 3 || C == 4);
  const auto* src = reinterpret_cast<const T*>(image.data.data());
  const std::size_t in_row = std::size_t{image.width} * C;
  const float unit = sizeof(T) == 1 ? 1.0f : 257.0f;
  std::vector<float> acc(in_row + 4 - C);  // room for the last pixel's fourth lane
  std::vector<std::uint8_t> out(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* wv = &wy.w[wy.stride * y];
    for (std::uint32_t k = 0; k < wy.count[y]; ++k) {
      const T* row = src + (std::size_t{wy.start[y]} + k) * in_row;
      const float w = wv[k];
      float* a = acc.data();
      for (std::size_t i = 0; i < in_row; ++i) a[i] += w * static_cast<float>(row[i]);
    }
    std::uint8_t* o = &out[std::size_t{y} * width * 3];
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* wh = &wx.w[wx.stride * x];
      const float* a = &acc[std::size_t{wx.start[x]} * C];
      Lanes sum = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < wx.count[x]; ++k, a += C) {
        Lanes v;
        std::memcpy(&v, a, sizeof v);
        sum += wh[k] * v;
      }
      o[x * 3] = to_byte(sum[0], unit);
      o[x * 3 + 1] = to_byte(sum[1], unit);
      o[x * 3 + 2] = to_byte(sum[2], unit);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> resample(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  const Weights wx = filter == Filter::Lanczos3 ? lanczos_weights(image.width, width) : area_weights(image.width, width);
  const Weights wy =
      filter == Filter::Lanczos3 ? lanczos_weights(image.height, height) : area_weights(image.height, height);
  const bool wide = image.depth == 16;
  if (image.channels == 4)
    return wide ? run<std::uint16_t, 4>(image, width, height, wx, wy) : run<std::uint8_t, 4>(image, width, height, wx, wy);
  return wide ? run<std::uint16_t, 3>(image, width, height, wx, wy) : run<std::uint8_t, 3>(image, width, height, wx, wy);
}

std::vector<std::uint8_t> to_rgb8(const Image& image) {
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::size_t c = image.channels;
  std::vector<std::uint8_t> out(n * 3);
  if (image.depth == 8 && c == 3) {
    out.assign(image.data.begin(), image.data.begin() + static_cast<std::ptrdiff_t>(n * 3));
    return out;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      if (image.depth == 8)
        out[i * 3 + k] = image.data[i * c + k];
      else
        out[i * 3 + k] = static_cast<std::uint8_t>(
            (reinterpret_cast<const std::uint16_t*>(image.data.data())[i * c + k] + 128u) / 257u);
    }
  return out;
}

}  // namespace tolvane::photos

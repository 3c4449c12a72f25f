// Parsing a whole USFM Bible (the WEB sample, 86 books) from memory into
// a finished translation.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <zip.h>

#include "core/scripture/builder.h"
#include "core/usfm/usfm.h"

namespace {

using namespace tolvane;

std::filesystem::path shared_data() {
  if (const char* env = std::getenv("TOLVANE_SHARED_DATA"); env && *env) return env;
  return std::filesystem::path(__FILE__).parent_path().parent_path() / ".." / "shared" / "data";
}

// The ".usfm" members of the sample archive, in name order.
const std::map<std::string, std::string>& web_books() {
  static const std::map<std::string, std::string> books = [] {
    std::map<std::string, std::string> out;
    auto path = shared_data() / "import-samples/usfm-folder/worldenglishbible-2013-usfm.zip";
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (z == nullptr) return out;
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
      std::string name = st.name;
      if (!name.ends_with(".usfm")) continue;
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      if (f == nullptr) continue;
      std::string data(st.size, '\0');
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
      out.emplace(std::move(name), std::move(data));
    }
    zip_close(z);
    return out;
  }();
  return books;
}

void BM_UsfmWholeBible(benchmark::State& state) {
  const auto& books = web_books();
  if (books.empty()) {
    state.SkipWithError("sample data not found");
    return;
  }
  std::size_t bytes = 0;
  for (const auto& [name, text] : books) bytes += text.size();
  for (auto _ : state) {
    model::TranslationBuilder b{model::TranslationMeta{}};
    for (const auto& [name, text] : books) usfm::UsfmParser(b).parse(text);
    model::Translation t = std::move(b).finish();
    benchmark::DoNotOptimize(t.verse_count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_UsfmWholeBible)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

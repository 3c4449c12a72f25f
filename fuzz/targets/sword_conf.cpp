// A SWORD module's configuration file, and the settings the module reader
// takes from it (an empty module, so no data file is read).
#include "core/import/sword.h"
#include "core/import/sword_conf.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  const std::string_view in = fuzz::text(data, size);
  (void)import::sword::rtf_to_plain(in);
  auto conf = import::sword::SwordConf::parse(in);
  if (!conf) return 0;
  (void)conf->description();
  (void)conf->copyright();
  for (std::string_view key : {"ModDrv", "DataPath", "Versification", "SourceType", "Encoding", "Abbreviation"}) {
    auto value = conf->get(key);
    if (value) FUZZ_CHECK(conf->get(key) == value);
  }
  model::TranslationBuilder builder{model::TranslationMeta{}};
  (void)import::sword::read_module(builder, *conf, import::sword::MemFiles{});
  return 0;
}

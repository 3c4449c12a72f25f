#pragma once
// The translations a person can read: the built-in ones, the files they
// imported into the data folder and the online ones. Listing reads headers
// only; a translation is decoded when something first needs its text, once
// per process, and shared by every reader and thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/scripture/books.h"
#include "core/error.h"
#include "core/import/driver.h"
#include "core/scripture/model.h"
#include "core/once.h"
#include "core/online/source.h"
#include "core/secrets/store.h"

namespace tolvane::online {
class OnlineTranslation;
class DiskCache;
namespace apibible {
struct Account;
}
}

namespace tolvane::library {

namespace online_part {
struct State;
}

using SharedTranslation = std::shared_ptr<const model::Translation>;
// Called from any thread when something in the library changed; cheap.
using ChangeCallback = std::shared_ptr<const std::function<void()>>;

struct EntrySource {
  // The constant bytes of a built-in translation file.
  struct Bundled {
    std::span<const std::uint8_t> bytes;
  };
  // An installed translation file.
  struct File {
    std::filesystem::path path;
  };
  struct Online {
    std::shared_ptr<online::OnlineTranslation> translation;
  };

  std::variant<Bundled, File, Online> value;

  bool is_bundled() const { return std::holds_alternative<Bundled>(value); }
  bool is_online() const { return std::holds_alternative<Online>(value); }
};

struct Entry {
  model::TranslationMeta meta;
  EntrySource source;
  // Filled once, on first use: the decoded translation or the error text.
  // Later uses get the same value for the rest of the process.
  OnceCell<std::variant<SharedTranslation, std::string>> translation;
};

using SharedEntry = std::shared_ptr<const Entry>;

// The answer for one chapter of one translation.
struct ChapterState {
  struct Ready {
    SharedTranslation translation;  // has at least one verse in the chapter
  };
  struct Loading {};
  struct Failed {
    std::string message;
  };
  struct NeedsKey {};
  struct Missing {};

  std::variant<Ready, Loading, Failed, NeedsKey, Missing> value;
};

// A translation file made ahead of `Library::install`, with the id written
// in its header.
struct EncodedInstall {
  std::string id;
  std::vector<std::uint8_t> bytes;
};

class Library {
 public:
  // Never fails: what cannot be read is left out.
  static Library open(std::filesystem::path data_dir, ChangeCallback on_change);
  static Library open(std::filesystem::path data_dir, ChangeCallback on_change,
                      std::shared_ptr<secrets::SecretStore> secrets);

  Library(Library&&) noexcept = default;
  Library& operator=(Library&&) noexcept = default;
  // Waits for warming threads, which only ever decode.
  ~Library() = default;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Built-in, then installed in path order, then online, then added later.
  const std::vector<SharedEntry>& entries() const { return entries_; }
  // The first entry with exactly this id.
  SharedEntry get(std::string_view id) const;
  bool contains(std::string_view id) const { return get(id) != nullptr; }

  Result<SharedTranslation> load(std::string_view id) const;
  // Stores the imported translation as "translations/{id}.bbl" and returns
  // the id it got: its own id when that is free and fit for a file name.
  // The import's warnings are dropped.
  Result<std::string> install(import::Imported imported);
  // The same with the file's bytes made beforehand by `encode_for_install`
  // (on a worker); they are used when the id they were made for is the one
  // the translation gets, else it is encoded again here.
  Result<std::string> install(import::Imported imported, const EncodedInstall& encoded);
  // The translation file for `install`; the metadata's id becomes its base
  // id (what `install` would start from anyway).
  static Result<EncodedInstall> encode_for_install(model::Translation& translation);
  Result<void> remove(std::string_view id);
  // Decodes the local translations among `ids` on a background thread,
  // then calls the change callback once.
  void warm(std::span<const std::string> ids);
  ChapterState chapter(std::string_view id, books::ChapterIdx chapter) const;

  // Read by the online part only.
  secrets::SecretStore& secrets() const { return *secrets_; }

  // The configured online translations as "online.json" lists them; empty
  // when the file is missing or cannot be read.
  std::vector<online::OnlineConfig> online_configs() const;
  // The entries of "online.json" left out when the library opened (an
  // unusable bible id), one line each naming the entry and why.
  std::vector<std::string> online_left_out() const;
  // Adds an online translation and returns the id it got (the config's id,
  // or "{id}-2", "{id}-3" … when that is taken).
  Result<std::string> add_online(online::OnlineConfig config);
  // The chapter cache of the online translations, once one is set up.
  std::shared_ptr<online::DiskCache> online_cache() const;
  // The signed-in account that translations read through the program's own
  // server use (none after signing out); their failures are forgotten.
  void set_tolvane_account(std::optional<online::apibible::Account> account);

  // What `install` would use as the base of the id: the id itself when it
  // is 1 to 64 characters of [a-z0-9-] starting with a letter or digit
  // (ASCII upper case is lowered first), else "imported".
  static std::string install_base_id(std::string_view id);

 private:
  Library() = default;

  std::filesystem::path data_dir_;
  ChangeCallback on_change_;
  std::shared_ptr<secrets::SecretStore> secrets_;
  std::shared_ptr<online_part::State> online_;
  std::vector<SharedEntry> entries_;
  std::vector<std::jthread> warmers_;
};

// A change callback that does nothing (the command line has no window).
ChangeCallback no_change();

}  // namespace tolvane::library

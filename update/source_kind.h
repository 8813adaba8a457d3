// The two kinds of source and everything in which their runs differ, in one
// table: every difference between a catalogue run and an update-file run is
// on this page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "update/records/records.h"

namespace bramble {

enum class SourceKind { Catalogue, UpdateFile };

struct SourceKindTraits {
  SourceKind kind;

  // Start-up.
  std::string_view mode_word;  // the command word that asks for this run
  std::string_view mode_line;  // row 4, column 1

  const char* source_path;
  std::size_t record_size;  // of a source record

  // Preparation.
  std::string_view looking_text;       // row 5, column 1
  int found_column;                    // "file found." on row 5
  int not_found_column;                // "file not found." on row 5
  std::string_view verified_text;      // row 6, column 25
  std::string_view wrong_format_text;  // row 7, column 1

  // Merge.
  bool decodes_title;  // catalogue titles are in catalogue form
  // The source records carry settings: the game differs also when they do,
  // the prompt shows them in brackets, and Yes writes them.
  bool compares_settings;
  std::string_view changed_text;  // start of the prompt's row 11
  // Settings of an appended game when the source has none; a rewritten game
  // then keeps its stored ones. Empty: the source record is written as read.
  std::string_view added_settings;

  // Completion.
  std::string_view modified_label;  // row 11 of the update screen
};

inline constexpr SourceKind kSourceKinds[] = {SourceKind::Catalogue, SourceKind::UpdateFile};

inline const SourceKindTraits& TraitsOf(SourceKind kind) {
  static const SourceKindTraits kCatalogue{
      .kind = SourceKind::Catalogue,
      .mode_word = kCatalogueUpdateWord,
      .mode_line = "Update from Romshelf database (MSX.DAT file) selected.",
      .source_path = kCataloguePath,
      .record_size = kCatalogueRecordSize,
      .looking_text = "Looking for MSX.DAT file...",
      .found_column = 29,
      .not_found_column = 30,
      .verified_text = "MSX.DAT file verified.",
      .wrong_format_text = "MSX.DAT file has wrong format.",
      .decodes_title = true,
      .compares_settings = false,
      .changed_text = "has chanched name to ",
      .added_settings = "210",
      .modified_label = "Games with name modified: ",
  };
  static const SourceKindTraits kUpdateFile{
      .kind = SourceKind::UpdateFile,
      .mode_word = kUpdateFileWord,
      .mode_line = "Update from UPDATE.DAT file selected.",
      .source_path = kUpdateFilePath,
      .record_size = kGameRecordSize,
      .looking_text = "Looking for UPDATE.DAT file...",
      .found_column = 32,
      .not_found_column = 32,
      .verified_text = "UPDATE.DAT file verified.",
      .wrong_format_text = "UPDATE.DAT file has wrong format.",
      .decodes_title = false,
      .compares_settings = true,
      .changed_text = "has chanched to ",
      .added_settings = "",
      .modified_label = "Modified games: ",
  };
  return kind == SourceKind::Catalogue ? kCatalogue : kUpdateFile;
}

// The kind whose mode word is `word`, compared whole and byte for byte
// ("update 1 " and "Update 1" ask for no update); nothing for any other line.
inline std::optional<SourceKind> SourceKindOfWord(std::string_view word) {
  for (const SourceKind kind : kSourceKinds) {
    if (TraitsOf(kind).mode_word == word) return kind;
  }
  return std::nullopt;
}

}  // namespace bramble

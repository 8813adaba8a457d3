// The two kinds of source and everything in which their runs differ, in one
// table: every difference between a catalogue run and an update-file run is
// on this page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "update/records/records.h"

namespace bramble {

enum class SourceKind { Catalogue, UpdateFile };

struct SourceKindTraits {
  SourceKind kind;
  const std::string& source_path;
  std::size_t record_size;  // of a source record

  // Preparation.
  std::string_view looking_text;  // row 5, column 1
  int found_column;               // "file found." on row 5
  int not_found_column;           // "file not found." on row 5
  std::string_view verified_text;      // row 6, column 25
  std::string_view wrong_format_text;  // row 7, column 1

  // Merge.
  bool decodes_title;      // catalogue titles are in catalogue form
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

inline const SourceKindTraits& TraitsOf(SourceKind kind) {
  static const SourceKindTraits kCatalogue{
      SourceKind::Catalogue,
      kCataloguePath,
      kCatalogueRecordSize,
      "Looking for MSX.DAT file...",
      29,
      30,
      "MSX.DAT file verified.",
      "MSX.DAT file has wrong format.",
      true,
      false,
      "has chanched name to ",
      "210",
      "Games with name modified: ",
  };
  static const SourceKindTraits kUpdateFile{
      SourceKind::UpdateFile,
      kUpdateFilePath,
      kGameRecordSize,
      "Looking for UPDATE.DAT file...",
      32,
      32,
      "UPDATE.DAT file verified.",
      "UPDATE.DAT file has wrong format.",
      false,
      true,
      "has chanched to ",
      "",
      "Modified games: ",
  };
  return kind == SourceKind::Catalogue ? kCatalogue : kUpdateFile;
}

}  // namespace bramble

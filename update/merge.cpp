// The merge pass: every source game in file order, looked for by key in the
// database, appended when new, and offered to the user when it differs.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "update/records/records.h"
#include "update/screen/trailing_blanks.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

enum class Answer { Yes, No, ChangeAll, KeepAll };

// "Start", then the title between double quotes, shown without its trailing
// blanks; an update file's settings follow the title in brackets.
std::string PromptLine(std::string_view start, const GameRecord& game, bool shows_settings) {
  std::string line(start);
  line += '"';
  line += TrimTrailingBlanks(game.title());
  if (shows_settings) {
    line += "   [";
    line += game.settings();
    line += ']';
  }
  line += '"';
  return line;
}

// The change prompt for a matched game that differs. A standing answer is
// taken without drawing or reading anything.
Answer AskAboutChange(Ui& ui, const SourceKindTraits& traits, const GameRecord& stored,
                      const GameRecord& incoming, std::optional<Answer>& standing) {
  if (standing) return *standing;
  TrailPrint(ui, PromptLine("The game ", stored, traits.compares_settings), 1, 10);
  TrailPrint(ui, PromptLine(traits.changed_text, incoming, traits.compares_settings), 1, 11);
  TrailPrint(ui, "Yes (y) / No (n) / Chanche all (a) / Keep all (k) ?", 1, 12);
  ShowAnswerMark(ui, 53, 12);
  switch (AwaitAnswer(ui, "YNAK\x1b")) {
    case 'Y':
      return Answer::Yes;
    case 'N':
      return Answer::No;
    case 'A':
      return *(standing = Answer::ChangeAll);
    default:  // "K" or Esc
      return *(standing = Answer::KeepAll);
  }
}

// Rows 10 to 12 blanked in black, whether or not a prompt was drawn.
void ClearPromptRows(TextScreen& screen) {
  static const std::string kBlankRow(79, ' ');
  screen.SetForeground(0);
  screen.SetBackground(0);
  for (int row = 10; row <= 12; ++row) {
    screen.Locate(1, row);
    screen.WriteText(kBlankRow);
    screen.LineEnd();
  }
}

void ShowProgress(TextScreen& screen, std::uint64_t i, std::uint64_t count) {
  screen.SetForeground(2);
  screen.SetBackground(0);
  screen.Locate(1, 9);
  screen.WriteText("Scanning record");
  screen.WriteNumber(static_cast<long long>(i));
  screen.WriteText("of");
  screen.WriteNumber(static_cast<long long>(count));
  screen.LineEnd();
}

std::span<std::uint8_t> TitleOf(GameRecord& record) {
  return record.span().subspan(kTitleOffset, kTitleSize);
}

std::span<std::uint8_t> SettingsOf(GameRecord& record) {
  return record.span().subspan(kSettingsOffset, kSettingsSize);
}

}  // namespace

MergeCounts MergeIntoDatabase(UpdateContext& context, SourceKind kind) {
  const SourceKindTraits& traits = TraitsOf(kind);
  TextScreen& screen = context.ui.screen;
  MergeCounts counts;
  std::optional<Answer> standing;

  auto source = OpenRecordFile(context.files, traits.source_path);
  auto database = OpenRecordFile(context.files, kDatabasePath);
  const std::uint64_t source_count = WholeRecordCount(source->Length(), traits.record_size);
  std::uint64_t database_count = WholeRecordCount(database->Length(), kGameRecordSize);
  // The most the appends can make of it: every source game new.
  database->ExpectLength((database_count + source_count) * kGameRecordSize);
  // The database's keys are searched where they lie; what is written to
  // the database shows there at once. A game that differs is rewritten in
  // the same mapping: a second one (the File's own, for its writes inside
  // the file) made the search itself slower by about 8 % at 6,275 games,
  // each of its pages then mapped twice. The File appends the new games.
  const auto records = context.files.MapRecords(kDatabasePath, kGameRecordSize);

  // The source game in database form: key, title (decoded for the catalogue)
  // and settings (the source's own, or those of an appended game).
  GameRecord incoming;
  GameRecord stored;
  for (std::uint64_t i = 1; i <= source_count; ++i) {
    ShowProgress(screen, i, source_count);
    ReadRecord(*source, i, incoming.span().first(traits.record_size));
    if (traits.decodes_title) DecodeCatalogueTitleInPlace(TitleOf(incoming));
    if (!traits.compares_settings) {
      std::memcpy(SettingsOf(incoming).data(), traits.added_settings.data(), kSettingsSize);
    }

    // Keys are compared where they lie, eight bytes first; only the match
    // is copied out.
    const std::uint64_t match =
        FindRecord<kGameRecordSize>(*records, database_count, [&](std::span<const std::uint8_t> record) {
          if (!KeysEqual(record, incoming.bytes)) return false;
          std::memcpy(stored.bytes.data(), record.data(), kGameRecordSize);
          return true;
        });

    if (match == 0) {
      WriteRecord(*database, ++database_count, incoming.span());
      records->Reach(database_count);
      ++counts.added;
      continue;
    }
    const bool differs = stored.title() != incoming.title() ||
                         (traits.compares_settings && stored.settings() != incoming.settings());
    if (!differs) continue;
    const Answer answer = AskAboutChange(context.ui, traits, stored, incoming, standing);
    ClearPromptRows(screen);
    ++counts.differing;
    if (answer == Answer::Yes || answer == Answer::ChangeAll) {
      GameRecord replacement = incoming;
      if (!traits.compares_settings) {
        std::memcpy(SettingsOf(replacement).data(), stored.settings().data(), kSettingsSize);
      }
      if (records->writable()) {
        records->Touch([&] {
          records->WriteRecord(match, replacement.bytes.data());
          return true;
        });
      } else {
        WriteRecord(*database, match, replacement.span());  // refused, as any write to it
      }
      ++counts.modified;
    }
  }

  // What was merged is put on the disk by the sort that always follows a
  // write: in the sorted copy that takes the database's place, or, where the
  // database is found in order, in the database itself.
  database->Close();
  source->Close();
  return counts;
}

}  // namespace bramble

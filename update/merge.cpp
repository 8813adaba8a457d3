// The merge pass: every source game in file order, looked for by key in the
// database, appended when new, and offered to the user when it differs.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// New games wait here, up to a block of them, and go to the end of the
// database in one write: a write a game would be a system call a game. They
// are searched after the file's records, in the order they were appended, so
// a search looks at records 1..n as it always did. The block is also written
// before a prompt shows and before the database is flushed, so the file
// holds every game merged so far whenever the run waits for the user.
class AppendedGames {
 public:
  AppendedGames(File& database, std::uint64_t in_file) : database_(database), in_file_(in_file) {
    games_.reserve(kAppendBlockGames);
  }
  std::uint64_t in_file() const { return in_file_; }

  // The number of the first waiting game with the key of `incoming`, counted
  // on from the file's records, with its bytes in `stored`; 0 for none.
  std::uint64_t Find(const GameRecord& incoming, GameRecord& stored) const {
    for (std::size_t k = 0; k < games_.size(); ++k) {
      if (KeysEqual(games_[k].bytes, incoming.bytes)) {
        stored = games_[k];
        return in_file_ + k + 1;
      }
    }
    return 0;
  }
  void Append(const GameRecord& game) {
    games_.push_back(game);
    if (games_.size() == kAppendBlockGames) Write();
  }
  // Record n, one of the waiting games.
  void Rewrite(std::uint64_t n, const GameRecord& game) {
    games_[static_cast<std::size_t>(n - in_file_ - 1)] = game;
  }
  void Write() {
    if (games_.empty()) return;
    static_assert(sizeof(GameRecord) == kGameRecordSize, "records lie back to back");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(games_.data()),
                                              games_.size() * kGameRecordSize);
    database_.WriteAt(RecordPosition(in_file_ + 1, kGameRecordSize) - 1, bytes);
    in_file_ += games_.size();
    games_.clear();
  }

 private:
  File& database_;
  std::uint64_t in_file_;
  std::vector<GameRecord> games_;
};

}  // namespace

MergeCounts MergeIntoDatabase(UpdateContext& context, SourceKind kind) {
  const SourceKindTraits& traits = TraitsOf(kind);
  TextScreen& screen = context.ui.screen;
  MergeCounts counts;
  std::optional<Answer> standing;

  auto source = OpenRecordFile(context.files, traits.source_path);
  auto database = OpenRecordFile(context.files, kDatabasePath);
  const std::uint64_t source_count = WholeRecordCount(source->Length(), traits.record_size);
  AppendedGames appended(*database, WholeRecordCount(database->Length(), kGameRecordSize));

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
    std::uint64_t match =
        FindRecord(*database, appended.in_file(), stored.span(), [&](std::span<const std::uint8_t> record) {
          if (!KeysEqual(record, incoming.bytes)) return false;
          if (record.data() != stored.bytes.data())
            std::memcpy(stored.bytes.data(), record.data(), kGameRecordSize);
          return true;
        });

    if (match == 0) match = appended.Find(incoming, stored);
    if (match == 0) {
      appended.Append(incoming);
      ++counts.added;
      continue;
    }
    const bool differs = stored.title() != incoming.title() ||
                         (traits.compares_settings && stored.settings() != incoming.settings());
    if (!differs) continue;
    if (!standing) appended.Write();  // a prompt shows
    const Answer answer = AskAboutChange(context.ui, traits, stored, incoming, standing);
    ClearPromptRows(screen);
    ++counts.differing;
    if (answer == Answer::Yes || answer == Answer::ChangeAll) {
      GameRecord replacement = incoming;
      if (!traits.compares_settings) {
        std::memcpy(SettingsOf(replacement).data(), stored.settings().data(), kSettingsSize);
      }
      if (match > appended.in_file()) {
        appended.Rewrite(match, replacement);
      } else {
        WriteRecord(*database, match, replacement.span());
      }
      ++counts.modified;
    }
  }

  // What was merged is on the disk before the sort or the hand-back.
  appended.Write();
  database->Flush();
  database->Close();
  source->Close();
  return counts;
}

}  // namespace bramble

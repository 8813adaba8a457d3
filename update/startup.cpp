// The main routine of the update utility: opening, mode from the control
// file, the run or the refusal screen, hand-back to the menu, closing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/failure_report.h"
#include "update/records/records.h"
#include "update/update_runs.h"

namespace bramble {

namespace {

constexpr std::string_view kBanner = "Bramble LOADER database update utility & ZED ROM MATCH Engine";
constexpr std::string_view kNotice = "Merges a Romshelf catalogue or an update file into the game database.";
constexpr std::string_view kModuleName = "UPDATE";

// The failure report goes onto the text screen at the cursor, in the colours
// already in force.
class ScreenReportSink final : public ReportSink {
 public:
  explicit ScreenReportSink(Ui& ui) : ui_(ui) {}
  void Write(std::string_view text) override {
    // A report in the colour of its background could not be read (after the
    // change prompt's rows were blanked in black, for one): light grey then.
    if ((ui_.screen.foreground() & 15) == ui_.screen.background()) ui_.screen.SetForeground(7);
    ui_.screen.WriteText(text);
  }
  void LineEnd() override { ui_.screen.LineEnd(); }
  void Pause() override { WaitSeconds(ui_, 0.5); }
  void DiscardTypeAhead() override { bramble::DiscardTypeAhead(ui_); }
  void AwaitKey() override { AwaitKeyPress(ui_); }

 private:
  Ui& ui_;
};

void ShowRefusal(Ui& ui) {
  TrailPrint(ui, "This utility can't run alone.", 1, 4);
  TrailPrint(ui, "Please select UPDATE DATABASE option from", 1, 5);
  TrailPrint(ui, "Bramble Loader front-end menu.", 1, 6);
  TrailPrint(ui, "- Press any key to exit -", 1, 8);
  WaitAnyKey(ui);
}

}  // namespace

void RunUpdateUtility(UpdateContext& context) {
  Ui& ui = context.ui;
  ScreenWipe(ui);
  WaitSeconds(ui, 1);
  TrailPrint(ui, kBanner, 1, 1);
  TrailPrint(ui, kNotice, 1, 2);

  // One run at a time in a front-end directory: a second update.exe would
  // work on the database and its backup under the first one's hands. The
  // lock is the system folder's; the launcher holds another one, so the
  // update.exe it starts is not refused.
  const std::unique_ptr<DirectoryLock> lock =
      context.files.TryLockDirectory(kSystemDirectory, kUpdateLockPath);
  if (lock == nullptr) Fail(ErrorText::PathFileAccessError);

  const std::optional<SourceKind> kind = SourceKindOfWord(ReadControlWord(context.files));
  if (kind) {
    TrailPrint(ui, TraitsOf(*kind).mode_line, 1, 4);
    RunUpdate(context, *kind);
  } else {
    ShowRefusal(ui);
  }

  WriteControlWord(context.files, kLoaderWord);

  ScreenWipe(ui);
  // A terminal has no border to set.
  ui.screen.SetForeground(7);
  ui.screen.SetBackground(0);
  ui.screen.Clear();
  WaitSeconds(ui, 1);
}

int UpdateProgram(UpdateContext& context) {
  ScreenReportSink sink(context.ui);
  RunWithFailureReport(sink, kModuleName, [&] { RunUpdateUtility(context); });
  return 0;
}

}  // namespace bramble

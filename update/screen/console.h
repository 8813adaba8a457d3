// The platform under the update utility's screen: the display that shows the
// TextScreen, the keyboard's type-ahead queue and the day clock. Two kinds: the
// terminal (ncurses) and a scripted one for tests.
#pragma once

#include <functional>
#include <string>

#include "common/key_decoder.h"  // ExtendedKey: the form of an extended key as PollKey gives it
#include "update/screen/text_screen.h"

namespace bramble {

// What a program draws over the screen's cells with bytes of its own (the
// menu's picture of a game), sent after the cells of a paint.
class ConsoleOverlay {
 public:
  virtual ~ConsoleOverlay() = default;
  // Appends the bytes that bring it up to date on a terminal of columns x
  // lines; nothing when it is drawn already.
  virtual void AppendTo(std::string& out, int columns, int lines) = 0;
  // The terminal was cleared: nothing of it is shown any more.
  virtual void Forget() = 0;
};

class Console {
 public:
  virtual ~Console() = default;

  // One non-blocking read of the type-ahead queue: "" when no key waits, one
  // character for an ordinary key, or character 0 and the scan code for an
  // extended key. Output is brought up to date first.
  virtual std::string PollKey() = 0;

  // The time of day in seconds since midnight, with hundredths, advancing in
  // PC timer steps. Output is brought up to date first.
  virtual double ReadDayClock() = 0;

  // Sleeps until the clock may have taken its next step (a real console), or
  // returns at once (a scripted one whose clock steps at every read). Only
  // the waits on the day clock sleep here.
  virtual void IdleUntilClockStep() = 0;

  // Sleeps until a key may be waiting. A scripted console with no key left
  // throws ScriptExhausted instead of hanging.
  virtual void IdleUntilKey() = 0;

  // A call, safe from any thread, that ends the wait of IdleUntilKeyOrWoken
  // under way, or else the next one, so that what a background thread found
  // is shown without a key; empty when this console has no such wait.
  virtual std::function<void()> Waker() { return {}; }
  // As IdleUntilKey, and also returns once Waker's call has been made since
  // the last such return: true then.
  virtual bool IdleUntilKeyOrWoken() {
    IdleUntilKey();
    return false;
  }

  // Shows the screen as it stands now.
  virtual void Flush() = 0;

  // Shows the screen as one frame of an animation and holds it for the
  // frame's time (the wipe, the one effect that paces its frames). A
  // scripted console only counts it.
  virtual void PresentFrame() { Flush(); }

  // The overlay is drawn after the cells have gone out, and only while no
  // key waits, so that it never holds a key's text up; also while the
  // console waits for a key, so that one made meanwhile appears. nullptr:
  // none. A scripted console has none to draw.
  virtual void SetOverlay(ConsoleOverlay* /*overlay*/) {}
  // The terminal was drawn over: every cell is sent again at the next paint.
  virtual void Redraw() {}
};

}  // namespace bramble

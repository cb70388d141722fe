// The terminal device: the few things the console needs from the terminal it runs on.
// The terminal logic (what to draw, when, and how keys are decoded) lives in the console;
// an implementation of this interface only moves bytes and reports what happened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TerminalDevice {
 public:
  // What a wait found. Several may come together.
  enum Ready : unsigned {
    kNothing = 0,  // the time ran out
    kInput = 1,    // bytes can be read (or the input has ended: read() then says so)
    kResized = 2,  // the window may have changed size
    kResumed = 4,  // the program was stopped and continued: what the terminal shows is unknown
  };

  virtual ~TerminalDevice() = default;

  // Puts the terminal in raw mode; `enter` goes out before anything else is written (an
  // implementation may send it at the head of the first write, in the same call). Once it
  // has gone out, `leave` is written before the terminal gets its own modes back on every
  // way out: restore(), a fatal signal, a suspend (after which raw mode and `enter` come
  // back), the program's exit.
  // Returns nullptr on success, or why the terminal cannot be used (then nothing changed).
  virtual const char* start(std::string_view enter, std::string_view leave) = 0;
  // Writes `leave` and gives the terminal its own modes back. Safe to call twice.
  virtual void restore() = 0;

  // Waits until input can be read or something happened, at most timeout_ms
  // milliseconds (negative: no limit). Returns a set of Ready bits.
  virtual unsigned wait(int timeout_ms) = 0;
  // Appends to `into` the bytes that can be read now. False when the input is gone for
  // good (end of file, hang-up).
  virtual bool read(std::string& into) = 0;
  // Drops what was typed and not yet read.
  virtual void discard_input() = 0;
  // Writes every byte. False when the terminal is gone.
  virtual bool write(std::string_view bytes) = 0;
  // The window's size; false when the terminal does not say.
  virtual bool window_size(int& cols, int& rows) = 0;
  // Milliseconds on a clock that never goes back.
  virtual std::int64_t now_ms() = 0;
};

}  // namespace platform

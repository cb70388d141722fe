// What the journeys of the add, query and delete screens expect, and the operator's steps
// they share.
//
// - alumno.dat images from support/records.h, and the journal a purge leaves, built byte
//   by byte.
// - Whole screens built from the texts that must stand at their places, blank elsewhere,
//   compared cell by cell with what the pane shows.
// - The screens' fixed texts, and the steps an operator takes at the menu and the add
//   screen, waiting for each prompt before typing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/tmux.h"
#include "support/records.h"
#include "support/screen_texts.h"

namespace e2e {

// ---- alumno.dat images (built by support/records.h) ----

using support::file_image;
using support::kFileBytes;
using support::kNameBytes;
using support::kRecordBytes;
using support::kSlots;
using support::record_bytes;
using support::Stored;

// The journal a purge leaves when it is cut off after making it, built byte by byte here
// (not by the program's code) from its layout: the magic line, the table size and the size of the
// table before (32 bits), the data file's device and inode (64 bits), the tables before and after,
// and an FNV-1a checksum (64 bits) of all that; little-endian. Anyone who may read the data
// file can compute it.
inline std::string journal_bytes(const std::string& data_path, const std::string& before,
                                 const std::string& after) {
  struct stat st {};
  EXPECT_EQ(::stat(data_path.c_str(), &st), 0);
  std::string j = "ALUMNOS-JOURNAL\n";
  const auto put = [&j](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) j += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(kFileBytes, 4);
  put(before.size(), 4);
  put(static_cast<std::uint64_t>(st.st_dev), 8);
  put(static_cast<std::uint64_t>(st.st_ino), 8);
  j += before + after;
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : j) h = (h ^ c) * 1099511628211ull;
  put(h, 8);
  return j;
}

inline std::string hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (const char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// For a failure message: the sizes when they differ, then every slot whose bytes differ,
// in hexadecimal, as found and as expected.
inline std::string describe_differences(const std::optional<std::string>& actual,
                                        const std::string& expected) {
  if (!actual) return "alumno.dat cannot be read\n";
  std::ostringstream out;
  if (actual->size() != expected.size()) {
    out << "alumno.dat has " << actual->size() << " bytes, expected " << expected.size() << "\n";
  }
  const std::size_t slots =
      (std::max(actual->size(), expected.size()) + kRecordBytes - 1) / kRecordBytes;
  for (std::size_t i = 0; i < slots; ++i) {
    const std::string a = actual->size() > i * kRecordBytes
                              ? actual->substr(i * kRecordBytes, kRecordBytes)
                              : std::string();
    const std::string e = expected.size() > i * kRecordBytes
                              ? expected.substr(i * kRecordBytes, kRecordBytes)
                              : std::string();
    if (a != e) {
      out << "slot " << i << "\n  found    " << hex(a) << "\n  expected " << hex(e) << "\n";
    }
  }
  return out.str();
}

// alumno.dat in the session's directory holds exactly `expected`.
inline ::testing::AssertionResult file_is(const Session& s, const std::string& expected) {
  const auto bytes = s.read_file("alumno.dat");
  if (bytes && *bytes == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe_differences(bytes, expected);
}

// ---- Whole screens ----

// Splits UTF-8 text into the characters that fill one cell each.
inline std::vector<std::string> cells_of(std::string_view text) {
  std::vector<std::string> cells;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    len = std::min(len, text.size() - i);
    cells.emplace_back(text.substr(i, len));
    i += len;
  }
  return cells;
}

// A screen of 80x25 blank cells with texts put at their places; the cursor where the
// program waits for the next key.
class ScreenImage {
 public:
  ScreenImage() : cells_(25, std::vector<std::string>(80, " ")) {}

  // Writes `text` from column x of row y (counting from 1), as the program's _txt does.
  ScreenImage& put(int x, int y, std::string_view text) {
    int col = x;
    for (const std::string& c : cells_of(text)) {
      if (col >= 1 && col <= 80 && y >= 1 && y <= 25) cells_[y - 1][col - 1] = c;
      ++col;
    }
    return *this;
  }
  ScreenImage& cursor(int x, int y) {
    cursor_x_ = x;
    cursor_y_ = y;
    return *this;
  }

  std::string row(int y) const {
    std::string out;
    for (const std::string& c : cells_[y - 1]) out += c;
    return out;
  }
  // Every cell equal, and the cursor where it must be (when one was given).
  bool matches(const Screen& s) const {
    for (int y = 1; y <= 25; ++y) {
      if (s.row(y) != row(y)) return false;
    }
    return cursor_x_ == 0 || (s.cursor_x == cursor_x_ && s.cursor_y == cursor_y_);
  }
  std::string describe() const {
    std::ostringstream out;
    out << "the screen, cursor at column " << cursor_x_ << " row " << cursor_y_ << ":\n";
    for (int y = 1; y <= 25; ++y) out << (y < 10 ? " " : "") << y << "  |" << row(y) << "|\n";
    return out.str();
  }

 private:
  std::vector<std::vector<std::string>> cells_;
  int cursor_x_ = 0;
  int cursor_y_ = 0;
};

// Waits until the pane shows exactly `image`. The failure shows both screens.
inline ::testing::AssertionResult wait_screen(Session& s, const ScreenImage& image,
                                              std::string_view what) {
  return s.wait_for([&](const Screen& sc) { return image.matches(sc); },
                    std::string(what) + ", that is " + image.describe() + "but it shows ");
}

// ---- The screens' texts ----

// Main menu.
inline ScreenImage menu_screen() {
  ScreenImage m;
  m.put(20, 3, texts::kMenuTitle)
      .put(27, 7, texts::kMenuAlta)
      .put(27, 8, texts::kMenuBaja)
      .put(27, 9, texts::kMenuConsulta)
      .put(27, 10, texts::kMenuAcerca)
      .put(27, 11, texts::kMenuSalir)
      .put(27, 21, texts::kMenuPrompt)
      .cursor(46, 21);
  return m;
}

// Add screen.
inline constexpr const char* kAddPrompts[4] = {texts::kAltasCi, texts::kAltasNombre,
                                               texts::kAltasPaterno, texts::kAltasMaterno};
inline constexpr int kAddRows[4] = {5, 7, 8, 9};
inline constexpr int kAddEntryX = 36;  // entries are typed just after the 26-character prompts
inline constexpr int kAddQuestionEndX = 60;

// The menu as a failed open leaves it: the choice key echoed after the menu's prompt, the
// message at column 22 of row 22, the program waiting for one key after it.
inline ScreenImage menu_with_open_error(std::string_view key, std::string_view message) {
  return menu_screen()
      .put(46, 21, key)
      .put(22, 22, message)
      .cursor(22 + static_cast<int>(cells_of(message).size()), 22);
}

// Query screen.
inline constexpr int kQueryEntryX = 30;
inline constexpr int kQueryQuestionEndX = 49;

// The CI entry of the query screen, with `typed` after the prompt. When nothing is typed
// the cursor waits just after the prompt.
inline ScreenImage query_entry_screen(std::string_view typed = "") {
  ScreenImage q;
  q.put(10, 5, texts::kConsultaTitle).put(10, 7, texts::kConsultaCi).put(kQueryEntryX, 7, typed);
  if (typed.empty()) q.cursor(kQueryEntryX, 7);
  return q;
}

// The choice between screen and printer, waiting for its key.
inline ScreenImage query_choice_screen() {
  ScreenImage q;
  q.put(35, 5, texts::kConsultasTitle)
      .put(27, 7, "(P) Consulta a Pantalla")
      .put(27, 8, "(I) Consulta a Impresora")
      .put(32, 21, texts::kEncontrado)
      .cursor(67, 21);
  return q;
}

// The record on the screen (choice P) with the closing question under it. `ci` as shown.
inline ScreenImage query_record_screen(std::string_view ci, std::string_view nombre,
                                       std::string_view appat, std::string_view apmat) {
  ScreenImage q;
  q.put(15, 2, texts::kConsultasTitle)
      .put(10, 5, "Numero CI        : " + std::string(ci))
      .put(10, 7, "Nombre           : " + std::string(nombre))
      .put(10, 8, "Apellido Paterno : " + std::string(appat))
      .put(10, 9, "Apellido Materno : " + std::string(apmat))
      .put(10, 22, texts::kConsultaOtro)
      .cursor(kQueryQuestionEndX, 22);
  return q;
}

// The screen while the record goes to the printer (choice I).
inline ScreenImage query_printing_screen() {
  ScreenImage q;
  q.put(10, 2, texts::kConsultasPrintTitle).put(10, 15, texts::kMandando);
  return q;
}

// A CI typed at the query screen and not found, with the closing question.
inline ScreenImage query_not_found_screen(std::string_view typed) {
  return query_entry_screen(typed)
      .put(10, 14, texts::kNoSeEncuentra)
      .put(10, 22, texts::kConsultaOtro)
      .cursor(kQueryQuestionEndX, 22);
}

// Delete screen.
inline constexpr int kDeleteEntryX = 34;
inline constexpr int kDeleteQuestionEndX = 47;

// The CI entry of the delete screen, with `typed` after the prompt. When nothing is typed
// the cursor waits just after the prompt.
inline ScreenImage delete_entry_screen(std::string_view typed = "") {
  ScreenImage d;
  d.put(5, 2, texts::kBajasTitle).put(5, 5, texts::kBajasCi).put(kDeleteEntryX, 5, typed);
  if (typed.empty()) d.cursor(kDeleteEntryX, 5);
  return d;
}

// `image` with the delete screen's closing question asked at its foot.
inline ScreenImage with_delete_question(ScreenImage image) {
  image.put(10, 22, texts::kBajasOtro).cursor(kDeleteQuestionEndX, 22);
  return image;
}

// A record found for deletion, shown under the entry line, and the confirmation waiting
// for its key. `ci` as shown.
inline ScreenImage delete_record_screen(std::string_view typed, std::string_view ci,
                                        std::string_view nombre, std::string_view appat,
                                        std::string_view apmat) {
  return delete_entry_screen(typed)
      .put(10, 7, "Numero CI         : " + std::string(ci))
      .put(10, 9, "Nombre            : " + std::string(nombre))
      .put(10, 10, "Apellido Paterno  : " + std::string(appat))
      .put(10, 11, "Apellido Materno  : " + std::string(apmat))
      .put(10, 17, texts::kConfirmar)
      .cursor(41, 17);
}

// A student as the operator types it at the add screen.
struct Student {
  std::string ci;  // as typed
  std::string nombre, appat, apmat;
};

// How the operator types the record `r` at the add screen: its CI in decimal.
inline Student typed_as(const Stored& r) {
  return {std::to_string(r.ci), r.nombre, r.appat, r.apmat};
}

// The add screen once the first `typed` entries (0 to 4) of `st` are in. While fewer than
// four are typed, the next prompt shows and the cursor waits just after it.
inline ScreenImage add_screen(const Student& st, int typed) {
  const std::string* entries[4] = {&st.ci, &st.nombre, &st.appat, &st.apmat};
  ScreenImage a;
  a.put(10, 3, texts::kAltasTitle);
  for (int i = 0; i < 4 && i <= typed; ++i) {
    a.put(10, kAddRows[i], kAddPrompts[i]);
    if (i < typed) a.put(kAddEntryX, kAddRows[i], *entries[i]);
  }
  if (typed < 4) a.cursor(kAddEntryX, kAddRows[typed]);
  return a;
}

// ---- The operator's steps ----

// Types `text`, then Enter.
inline bool type_line(Session& s, std::string_view text) {
  return (text.empty() || s.send_text(text)) && s.send_key("Enter");
}

inline ::testing::AssertionResult wait_menu(Session& s) {
  return wait_screen(s, menu_screen(), "the main menu");
}

// S at the menu: the program ends with status 0 and leaves the terminal as it found it.
inline ::testing::AssertionResult quit_from_menu(Session& s) {
  if (!s.send_text("S")) return ::testing::AssertionFailure() << s.error();
  const auto status = s.wait_exit();
  if (status != 0) {
    return ::testing::AssertionFailure()
           << "exit status " << (status ? std::to_string(*status) : std::string("none yet")) << "\n"
           << s.capture().dump();
  }
  if (s.stty_after() != s.stty_before()) {
    return ::testing::AssertionFailure()
           << "terminal settings before: " << s.stty_before() << "\nafter: " << s.stty_after();
  }
  return ::testing::AssertionSuccess();
}

// Starts the program and waits for its first menu.
inline ::testing::AssertionResult start_at_menu(Session& s, const Program& program = {}) {
  if (!s.start(program)) return ::testing::AssertionFailure() << s.error();
  return wait_menu(s);
}

// From the menu: `key` opens a screen that cannot open the student file. Its `message`
// must stand over the menu (not cleared first), the program must wait for one key and then
// end with status 1, the terminal settings as they were, and leave on the terminal, once
// restored, the one line "alumnos: <file>: <reason>".
inline ::testing::AssertionResult open_failure_ends_the_program(
    Session& s, std::string_view key, std::string_view message, std::string_view reason,
    std::string_view file = "alumno.dat") {
  if (!s.send_text(std::string(key))) return ::testing::AssertionFailure() << s.error();
  auto shown = wait_screen(s, menu_with_open_error(key, message), "the open error over the menu");
  if (!shown) return shown;
  if (s.exit_status().has_value()) {
    return ::testing::AssertionFailure() << "the program must wait for a key";
  }
  if (!s.send_text("x")) return ::testing::AssertionFailure() << s.error();
  const auto status = s.wait_exit();
  if (status != 1) {
    return ::testing::AssertionFailure()
           << "exit status " << (status ? std::to_string(*status) : std::string("none yet")) << "\n"
           << s.capture().dump();
  }
  if (s.stty_after() != s.stty_before()) {
    return ::testing::AssertionFailure()
           << "terminal settings before: " << s.stty_before() << "\nafter: " << s.stty_after();
  }
  // Standard error is the terminal: the line stands on the restored (main) screen, alone.
  const Screen after = s.capture();
  const std::string line = "alumnos: " + std::string(file) + ": " + std::string(reason);
  const auto at = after.find(line);
  if (after.alternate || !at || after.row(at->second).find_last_not_of(' ') + 1 != line.size() ||
      after.dump().find("alumnos:") != after.dump().rfind("alumnos:")) {
    return ::testing::AssertionFailure() << "not the one line \"" << line << "\" after the end:\n"
                                         << after.dump();
  }
  return ::testing::AssertionSuccess();
}

// At the add screen: types the entries of `st` from entry `from` on (0: the CI, 1 to 3: the
// names; the caller has typed those before it), each only once the whole screen shows the
// entries before it and the prompt of this one. Ends with the fourth entry typed.
inline ::testing::AssertionResult enter_student(Session& s, const Student& st, int from = 0) {
  const std::string* entries[4] = {&st.ci, &st.nombre, &st.appat, &st.apmat};
  for (int i = from; i < 4; ++i) {
    auto ready = wait_screen(s, add_screen(st, i), "the add screen waiting for its next entry");
    if (!ready) return ready;
    if (!type_line(s, *entries[i])) return ::testing::AssertionFailure() << s.error();
  }
  return ::testing::AssertionSuccess();
}

// After the four entries of a student who is stored: the closing question at column 22 of
// row 22, nothing else added to the screen.
inline ::testing::AssertionResult wait_add_question(Session& s, const Student& st) {
  return wait_screen(s,
                     add_screen(st, 4).put(22, 22, texts::kAltasOtro).cursor(kAddQuestionEndX, 22),
                     "the add screen's closing question");
}

// From the menu: A, then each student in turn (answering S between them), then N back to
// the menu. Every student must be stored (no message).
inline ::testing::AssertionResult add_students(Session& s, const std::vector<Student>& students) {
  if (!s.send_text("A")) return ::testing::AssertionFailure() << s.error();
  for (std::size_t i = 0; i < students.size(); ++i) {
    auto step = enter_student(s, students[i]);
    if (step) step = wait_add_question(s, students[i]);
    if (!step) return step << "\n(student " << i << ", CI " << students[i].ci << ")";
    if (!s.send_text(i + 1 < students.size() ? "S" : "N")) {
      return ::testing::AssertionFailure() << s.error();
    }
  }
  return wait_menu(s);
}

// Polls a file until it holds `expected` or `timeout` passes; the failure shows what it
// held last.
inline ::testing::AssertionResult wait_file(const Session& s, std::string_view name,
                                            std::string_view expected,
                                            Duration timeout = kDefaultTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto bytes = s.read_file(name);
    if (bytes && *bytes == expected) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << name << " after " << timeout.count() << " ms holds "
             << (bytes ? hex(*bytes) : std::string("nothing (unreadable)")) << "\nexpected "
             << hex(expected);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace e2e

// The console operations the screens call. Column x and row y both count from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/backend.h"

namespace con {

// Fills the screen with blanks in the current colour; cursor to column 1, row 1.
void clrscr();
// Moves the cursor; a position off the screen is ignored.
void gotoxy(int x, int y);
// Blanks from the cursor to the end of its row; the cursor stays.
void clreol();
// The cursor's column and row.
int wherex();
int wherey();
// Formatted text at the cursor in the current colour; the cursor follows it.
void cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted text at the cursor in the colours of the cells it covers (the program's
// standard output).
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sets the colour of later console output: 0 to 15 of the PC palette. Nothing is cleared
// or redrawn; what stands on the screen keeps its colours.
void textcolor(int colour);

// Waits for one key, not echoed. A key without a character arrives as two results: 0,
// then its scan code. A character is its Unicode value (ASCII keeps its code).
int getch();
// As getch, and echoes a printable character at the cursor.
int getche();

// Reads one line with echo at the cursor into buffer: Backspace removes the last
// character, Enter ends the line and moves the cursor to column 1 of the next row, other
// control and extended keys are ignored. At most max_bytes bytes of UTF-8 are taken (never
// part of a character); a key that would go past that is refused with a bell, and so is
// every character after it until Backspace, so the line is a prefix of what was typed. A
// combining accent is composed with the character before it (NFC); one that composes with
// nothing, and a character not drawn in one column (a wide one), rings the bell and is not
// taken. buffer must hold max_bytes + 1 bytes; the line ends with a NUL.
void gets(char* buffer, std::size_t max_bytes);

// The ASCII letters a to z in upper case; every other code unchanged.
int toupper(int c);

// gotoxy(x, y), then cprintf of the fixed text.
void _txt(int x, int y, const char* texto);

// Reads a CI typed at the console, just after its prompt: see console/ci_reader.h for the
// rules. The typed line is echoed at the cursor and bounded by the end of its row; when a
// line holds no number yet (an empty line), the next is typed at the same place. Returns
// false when no number stands where one is needed; what was left of that line is then
// dropped and the next read starts on a new line.
bool read_ci(std::uint32_t& target);
// Drops what is left of the CI reader's current line, so the next read waits for a new one.
void drop_ci_line();

// Formatted text to the printer stream: kept until prn_flush hands it over as one job.
void prn_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands what prn_printf wrote to the printer as one job titled `title` (the name the
// spooler's queue shows), after the screen as it stands is shown, and waits for it. Keys
// typed while it was waited for are dropped. The outcome says whether it was printed and,
// when not, the print command's own first error line.
PrintOutcome prn_flush(std::string_view title);

// Writes another program's text at the cursor as one piece of a row: control characters
// (C0, DEL and C1) are left out, so the text cannot move the cursor or change the screen,
// and it is cut where the row ends, so it never wraps onto the next row.
void write_clipped(std::string_view text);

// Ends the program with `status`.
[[noreturn]] void exit(int status);

}  // namespace con

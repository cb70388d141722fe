// Faults met by the real program in tmux: killed or signalled at every prompt, two copies
// storing into one file at the same moment, and writes that fail.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e/tmux.h"
#include "support/records.h"
#include "support/screen_texts.h"

namespace {

using e2e::Screen;
using e2e::Session;

constexpr std::size_t kRecord = 66, kSlots = 125, kFileSize = kRecord * kSlots;

// ---- The student file as it should be, built byte by byte ----

// A record of a slot: the test support's record (support/records.h) less its slot, which
// the image's map gives.
struct Record {
  std::uint32_t ci;
  std::string nombre, appat, apmat;
  std::int16_t borrado;
};

std::string record_bytes(const Record& r) {
  return support::record_bytes({0, r.ci, r.nombre, r.appat, r.apmat, r.borrado});
}

// A whole file: 125 zero slots, the given records in the given slots.
std::string file_image(const std::map<int, Record>& slots) {
  std::vector<support::Stored> records;
  for (const auto& [slot, r] : slots)
    records.push_back({slot, r.ci, r.nombre, r.appat, r.apmat, r.borrado});
  return support::file_image(records);
}

// One slot of an image as text: its CI, borrado and printable name bytes.
std::string slot_text(const std::string& image, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(image.data()) + i * kRecord;
  const std::uint32_t ci = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                           std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  std::string names;
  for (std::size_t k = 4; k < 64; ++k) names += (p[k] >= 0x20 && p[k] < 0x7F) ? char(p[k]) : '.';
  return "ci " + std::to_string(ci) + " borrado " + std::to_string(p[64] | p[65] << 8) + " [" +
         names + "]";
}

// Where two images differ, slot by slot, for a failure message.
std::string differences(const std::string& got, const std::string& want) {
  if (got.size() != want.size())
    return "the file is " + std::to_string(got.size()) + " bytes, not " +
           std::to_string(want.size());
  std::string out;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (got.compare(i * kRecord, kRecord, want, i * kRecord, kRecord) != 0)
      out += "slot " + std::to_string(i) + ": " + slot_text(got, i) + ", expected " +
             slot_text(want, i) + "\n";
  }
  return out;
}

// ---- Screens ----

struct Placed {
  int x, y;
  std::string text;
};

bool shows(const Screen& s, const std::vector<Placed>& texts) {
  for (const auto& p : texts) {
    if (s.text(p.x, p.y, e2e::cell_count(p.text)) != p.text) return false;
  }
  return true;
}

std::string describe(const std::vector<Placed>& texts) {
  std::string out;
  for (const auto& p : texts)
    out += "\"" + p.text + "\" at " + std::to_string(p.x) + "," + std::to_string(p.y) + "; ";
  return out;
}

// The menu waiting for its key: its title, its prompt and the cursor just after it.
bool at_menu(const Screen& s) {
  return shows(s, {{20, 3, texts::kMenuTitle}, {27, 21, texts::kMenuPrompt}}) && s.cursor_x == 46 &&
         s.cursor_y == 21;
}

// The About screen: its three credit lines in red, yellow and green.
bool at_about(const Screen& s) {
  return s.coloured(55, 20, 23, 4) && s.coloured(55, 21, 23, 14) && s.coloured(55, 22, 23, 2);
}

// One step of a journey: keys typed at once, then what the screen shows once they are
// taken (with no `texts`, the menu; with `about`, the About screen).
struct Step {
  std::string keys;
  std::vector<Placed> texts;
  bool about = false;
};

// Whether the screen shows what the step waits for.
bool step_reached(const Screen& sc, const Step& step) {
  if (step.about) return at_about(sc);
  if (step.texts.empty()) return at_menu(sc);
  return shows(sc, step.texts);
}

// Types the step's keys and waits for its screen; gives up at once if the program ends.
::testing::AssertionResult run_step(Session& s, const Step& step) {
  if (!step.keys.empty() && !s.send_text(step.keys))
    return ::testing::AssertionFailure() << "send-keys failed: " << s.error();
  const std::string what = step.about           ? std::string("the About screen")
                           : step.texts.empty() ? std::string("the main menu")
                                                : describe(step.texts);
  auto result = s.wait_for(
      [&](const Screen& sc) { return step_reached(sc, step) || s.exit_status().has_value(); },
      what);
  if (!result) return result;
  const Screen now = s.capture();
  if (step_reached(now, step)) return result;
  return ::testing::AssertionFailure()
         << "the program ended, status " << s.exit_status().value_or(-1) << ", while waiting for "
         << what << "\n"
         << now.dump();
}

::testing::AssertionResult run_steps(Session& s, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (auto r = run_step(s, step); !r) return r << "after keys \"" << step.keys << "\"";
  }
  return ::testing::AssertionSuccess();
}

// ---- Records of the journeys ----
//
// Home slots: 1000 mod 127 = 111, 2001 mod 127 = 96, 3002 mod 127 = 81, 4004 mod 127 = 67;
// no two of them meet, so each stands in its home slot.
const Record kAna{1000, "Ana", "Perez", "Gomez", 1};
const Record kBeto{2001, "Beto", "Lima", "Mora", 1};
const Record kCarla{3002, "Carla", "Vega", "Rios", 1};
const Record kPablo{4004, "Pablo", "Ruiz", "Sosa", 1};

Record deleted(Record r) {
  r.borrado = 0;
  return r;
}

// From the first menu: three students stored, the second deleted, back at the menu.
const std::vector<Step> kStoreAndDelete = {
    {"", {}},
    {"A", {{10, 3, texts::kAltasTitle}, {10, 5, texts::kAltasCi}}},
    {"1000\nAna\nPerez\nGomez\n",
     {{10, 9, "Introduzca  AP. Materno : Gomez"}, {22, 22, texts::kAltasOtro}}},
    {"S2001\nBeto\nLima\nMora\n",
     {{10, 9, "Introduzca  AP. Materno : Mora"}, {22, 22, texts::kAltasOtro}}},
    {"S3002\nCarla\nVega\nRios\n",
     {{10, 9, "Introduzca  AP. Materno : Rios"}, {22, 22, texts::kAltasOtro}}},
    {"N", {}},
    {"B2001\n", {{10, 7, "Numero CI         : 2001"}, {10, 17, texts::kConfirmar}}},
    {"S", {{10, 20, texts::kEliminado}, {10, 22, texts::kBajasOtro}}},
    {"N", {}},
};
const std::map<int, Record> kAfterSetup = {{111, kAna}, {96, deleted(kBeto)}, {81, kCarla}};

// ---- Signals at every prompt ----

struct Prompt {
  const char* name;
  std::vector<Step> steps;       // from the menu, after kStoreAndDelete
  std::map<int, Record> change;  // slots that differ from kAfterSetup once there
};

void PrintTo(const Prompt& p, std::ostream* os) { *os << p.name; }

const std::vector<Prompt> kPrompts = {
    {"Menu", {}, {}},
    {"AddCi",
     {{"A4004", {{10, 3, texts::kAltasTitle}, {10, 5, "Introduzca Nro. CI      : 4004"}}}},
     {}},
    {"AddNombre", {{"A4004\nPa", {{10, 7, "Introduzca  Nombre      : Pa"}}}}, {}},
    {"AddPaterno", {{"A4004\nPablo\nRu", {{10, 8, "Introduzca  AP. Paterno : Ru"}}}}, {}},
    {"AddMaterno", {{"A4004\nPablo\nRuiz\nSo", {{10, 9, "Introduzca  AP. Materno : So"}}}}, {}},
    {"AddClosing",
     {{"A4004\nPablo\nRuiz\nSosa\n",
       {{10, 9, "Introduzca  AP. Materno : Sosa"}, {22, 22, texts::kAltasOtro}}}},
     {{67, kPablo}}},
    {"AddDuplicate", {{"A1000\nOtra\nX\nY\n", {{22, 22, texts::kRepetido}}}}, {}},
    {"QueryCi", {{"C10", {{10, 5, texts::kConsultaTitle}, {10, 7, "Introduzca Nro. ci: 10"}}}}, {}},
    {"QueryChoice",
     {{"C1000\n", {{27, 7, "(P) Consulta a Pantalla"}, {32, 21, texts::kEncontrado}}}},
     {}},
    {"QueryClosing",
     {{"C1000\nP", {{10, 7, "Nombre           : Ana"}, {10, 22, texts::kConsultaOtro}}}},
     {}},
    {"DeleteCi",
     {{"B30", {{5, 2, texts::kBajasTitle}, {5, 5, "Registro a dar de Baja, CI : 30"}}}},
     {}},
    {"DeleteConfirm",
     {{"B3002\n", {{10, 7, "Numero CI         : 3002"}, {10, 17, texts::kConfirmar}}}},
     {}},
    {"DeleteClosing",
     {{"B3002\nS", {{10, 20, texts::kEliminado}, {10, 22, texts::kBajasOtro}}}},
     {{81, deleted(kCarla)}}},
    {"About", {{"D", {}, /*about=*/true}}, {}},
};

struct Fault {
  const char* name;
  int signal;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

const Fault kFaults[] = {{"Sigkill", SIGKILL}, {"Sigterm", SIGTERM}, {"Sighup", SIGHUP}};

class SignalAtPrompt : public e2e::SessionTest,
                       public ::testing::WithParamInterface<std::tuple<Prompt, Fault>> {};

// Everything stored or deleted before the signal is in the file, byte for byte, and the
// file holds nothing else. A signal the program can catch also leaves the terminal as it
// found it; SIGKILL cannot be caught, so there only the file is looked at.
TEST_P(SignalAtPrompt, FileKeepsEveryRecordAndTheProgramEnds) {
  const auto& [prompt, fault] = GetParam();
  Session& s = session();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(run_steps(s, kStoreAndDelete));
  ASSERT_TRUE(run_steps(s, prompt.steps));

  ASSERT_TRUE(s.kill(fault.signal));
  ASSERT_EQ(s.wait_exit(), 128 + fault.signal) << s.capture().dump();

  std::map<int, Record> expected = kAfterSetup;
  for (const auto& [slot, r] : prompt.change) expected[slot] = r;
  const auto file = s.read_file("alumno.dat");
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(*file == file_image(expected)) << differences(*file, file_image(expected));
  EXPECT_EQ(s.files(), std::vector<std::string>{"alumno.dat"}) << "nothing left beside the file";
  if (fault.signal != SIGKILL) {
    EXPECT_FALSE(s.stty_before().empty());
    EXPECT_EQ(s.stty_after(), s.stty_before());
  }
}

INSTANTIATE_TEST_SUITE_P(Prompts, SignalAtPrompt,
                         ::testing::Combine(::testing::ValuesIn(kPrompts),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" +
                                  std::get<1>(p.param).name;
                         });

// ---- Two copies of the program on one file ----

class TwoCopies : public e2e::SessionTest {};

// Both copies run in the first session's directory: the second one's start command changes
// into it before it becomes the program (exec, so the pid the harness records is the
// program's). Each round both copies have a student typed up to the last name, the two
// CIs with the same home slot, and get Enter at the same moment; every CI of all rounds has
// home slot 50, so each round's two records go to the next two slots of one growing run of
// probes, in either order.
TEST_F(TwoCopies, StoringAtTheSameMomentKeepsEveryRecordOnce) {
  Session& a = session();
  Session b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_TRUE(a.start()) << a.error();
  e2e::Program second;
  second.path = "/bin/sh";
  second.args = {"-c", "cd \"$1\" && exec \"$2\"", "sh", a.dir(), e2e::kProgram};
  ASSERT_TRUE(b.start(second)) << b.error();
  ASSERT_TRUE(a.wait_for(at_menu, "the first copy's menu"));
  ASSERT_TRUE(b.wait_for(at_menu, "the second copy's menu"));

  // Both enter the add screen at once, so both may create the file at the same moment.
  const std::vector<Placed> entry = {{10, 3, texts::kAltasTitle}, {10, 5, texts::kAltasCi}};
  {
    std::thread other([&] { b.send_text("A"); });
    a.send_text("A");
    other.join();
  }
  ASSERT_TRUE(a.wait_for([&](const Screen& sc) { return shows(sc, entry); }, "add screen (first)"));
  ASSERT_TRUE(
      b.wait_for([&](const Screen& sc) { return shows(sc, entry); }, "add screen (second)"));

  constexpr int kRounds = 20;
  constexpr int kHome = 50;
  // CI of copy c (0 or 1) in round r: home slot 50, all different.
  const auto ci_of = [](int r, int c) {
    return static_cast<std::uint32_t>(kHome + 127 * (1 + 2 * r + c));
  };
  const auto record_of = [&](int r, int c) {
    const std::string tag = std::to_string(r) + (c == 0 ? "a" : "b");
    return Record{ci_of(r, c), "Nombre" + tag, "Paterno" + tag, "Materno" + tag, 1};
  };
  Session* copies[2] = {&a, &b};
  for (int r = 0; r < kRounds; ++r) {
    for (int c = 0; c < 2; ++c) {
      const Record rec = record_of(r, c);
      ASSERT_TRUE(copies[c]->send_text(std::to_string(rec.ci) + "\n" + rec.nombre + "\n" +
                                       rec.appat + "\n" + rec.apmat));
    }
    for (int c = 0; c < 2; ++c) {
      const std::vector<Placed> typed = {{10, 5, texts::kAltasCi + std::to_string(ci_of(r, c))},
                                         {10, 9, texts::kAltasMaterno + record_of(r, c).apmat}};
      ASSERT_TRUE(
          copies[c]->wait_for([&](const Screen& sc) { return shows(sc, typed); }, describe(typed)))
          << "round " << r;
    }
    {
      std::thread other([&] { b.send_key("Enter"); });
      a.send_key("Enter");
      other.join();
    }
    // Stored without a message: the closing question comes at once (a duplicate or a
    // failed write would show its message and wait for a key first).
    for (int c = 0; c < 2; ++c) {
      const std::vector<Placed> closing = {{10, 9, texts::kAltasMaterno + record_of(r, c).apmat},
                                           {22, 22, texts::kAltasOtro}};
      ASSERT_TRUE(copies[c]->wait_for([&](const Screen& sc) { return shows(sc, closing); },
                                      describe(closing)))
          << "round " << r;
    }
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(copies[c]->send_text(r + 1 < kRounds ? "S" : "N"));
    for (int c = 0; c < 2; ++c) {
      if (r + 1 < kRounds) {
        ASSERT_TRUE(copies[c]->wait_for(
            [&](const Screen& sc) {
              return shows(sc, entry) && sc.text(10, 9, 10) == "          ";
            },
            "a new entry screen"));
      } else {
        ASSERT_TRUE(copies[c]->wait_for(at_menu, "the menu"));
      }
    }
  }
  for (Session* s : copies) {
    ASSERT_TRUE(s->send_text("S"));
    EXPECT_EQ(s->wait_exit(), 0);
  }

  const auto file = a.read_file("alumno.dat");
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->size(), kFileSize);
  EXPECT_EQ(a.files(), std::vector<std::string>{"alumno.dat"});
  EXPECT_EQ(b.files(), std::vector<std::string>{}) << "the second copy wrote in its own directory";
  // Round r's two records fill slots 50 + 2r and 51 + 2r, in the order the race gave.
  std::string expected = file_image({});
  for (int r = 0; r < kRounds; ++r) {
    const std::size_t first = static_cast<std::size_t>(kHome + 2 * r) * kRecord;
    const std::string got = file->substr(first, 2 * kRecord);
    const std::string ab = record_bytes(record_of(r, 0)) + record_bytes(record_of(r, 1));
    const std::string ba = record_bytes(record_of(r, 1)) + record_bytes(record_of(r, 0));
    EXPECT_TRUE(got == ab || got == ba)
        << "round " << r << ": slots " << kHome + 2 * r << " and " << kHome + 2 * r + 1
        << " hold neither order of its two records";
    expected.replace(first, 2 * kRecord, got == ba ? ba : ab);
  }
  EXPECT_TRUE(*file == expected) << differences(*file, expected);
}

// ---- Writes that fail ----

struct WriteFault {
  const char* name;
  enum Means {
    FileSizeLimit,       // the program runs under ulimit -f, SIGXFSZ as the shell left it
    FileSizeLimitNoSig,  // the same with SIGXFSZ ignored: the write fails with EFBIG
  } means;
  bool add;                 // the add screen, else the delete screen
  std::vector<Step> steps;  // from the menu, to the screen that reports the failure
};

void PrintTo(const WriteFault& w, std::ostream* os) { *os << w.name; }

// The program under a file size limit of 512 bytes (ulimit -f counts 512-byte blocks in
// sh). Unlike file permissions, the limit holds for root too, and it refuses any write
// that reaches past byte 512, inside the file or not: slot 111 starts at byte 7,326. Such
// a write raises SIGXFSZ, whose default action ends the process; when it is ignored (the
// disposition passes through exec) the write fails with EFBIG instead.
e2e::Program under_file_size_limit(bool ignore_sigxfsz) {
  e2e::Program p;
  p.path = "/bin/sh";
  p.args = {"-c",
            std::string(ignore_sigxfsz ? "trap '' XFSZ && " : "") + "ulimit -f 1 && exec \"$1\"",
            "sh", e2e::kProgram};
  return p;
}

const std::vector<Step> kAddPablo = {
    {"A", {{10, 3, texts::kAltasTitle}}},
    {"4004\nPablo\nRuiz\nSosa\n",
     {{10, 9, "Introduzca  AP. Materno : Sosa"}, {22, 22, texts::kWriteError}}}};
const std::vector<Step> kDeleteAna = {
    {"B1000\n", {{10, 7, "Numero CI         : 1000"}, {10, 17, texts::kConfirmar}}},
    {"S", {{10, 20, texts::kWriteError}, {10, 22, texts::kBajasOtro}}}};

// (A device such as /dev/full named alumno.dat is refused at open, as anything but a
// regular file is: the writes are made to fail by the file size limit.)
const std::vector<WriteFault> kWriteFaults = {
    {"AddPastFileSizeLimitSigxfszIgnored", WriteFault::FileSizeLimitNoSig, true, kAddPablo},
    {"DeletePastFileSizeLimitSigxfszIgnored", WriteFault::FileSizeLimitNoSig, false, kDeleteAna},
    // A limit set by a plain `ulimit -f`: the write raises SIGXFSZ. The program must still
    // report the failed write and leave the terminal as it found it.
    {"AddPastFileSizeLimit", WriteFault::FileSizeLimit, true, kAddPablo},
    {"DeletePastFileSizeLimit", WriteFault::FileSizeLimit, false, kDeleteAna},
};

class WriteFails : public e2e::SessionTest, public ::testing::WithParamInterface<WriteFault> {};

// The failure is reported where success would be, and nothing else claims the record was
// stored or deleted: afterwards the query screen finds the file as it was.
TEST_P(WriteFails, TheScreenSaysSoAndTheFileIsAsBefore) {
  const WriteFault& w = GetParam();
  Session& s = session();
  const std::string before = file_image({{111, kAna}});
  ASSERT_TRUE(s.write_file("alumno.dat", before));
  ASSERT_TRUE(s.start(under_file_size_limit(w.means == WriteFault::FileSizeLimitNoSig)))
      << s.error();
  ASSERT_TRUE(run_steps(s, {{"", {}}}));
  const auto reached = run_steps(s, w.steps);
  if (!reached && s.exit_status()) {
    EXPECT_EQ(s.stty_after(), s.stty_before()) << "the program ended and left the terminal changed";
  }
  ASSERT_TRUE(reached);
  const Screen failed = s.capture();
  EXPECT_FALSE(failed.contains("Registro Eliminado")) << failed.dump();
  EXPECT_FALSE(failed.contains("Repetido")) << failed.dump();

  // Leave the screen (add: a key for the message, then N; delete: N), then look the CI up.
  ASSERT_TRUE(run_steps(s, {w.add ? Step{"xN", {}} : Step{"N", {}}}));
  // Ana is still live, and Pablo was never stored.
  ASSERT_TRUE(run_steps(s, {{"C1000\n", {{32, 21, texts::kEncontrado}}},
                            {"PS", {{10, 5, texts::kConsultaTitle}, {10, 7, texts::kConsultaCi}}},
                            {"4004\n", {{10, 14, texts::kNoSeEncuentra}}},
                            {"N", {}}}));
  const auto after = s.read_file("alumno.dat");
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(*after == before) << differences(*after, before);
  ASSERT_TRUE(s.send_text("S"));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.stty_after(), s.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Means, WriteFails, ::testing::ValuesIn(kWriteFaults),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

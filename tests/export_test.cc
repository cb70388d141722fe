// `alumnos export` in process, on prepared student files: the exact bytes of CSV and JSON
// Lines for names in code page 850, in UTF-8, with control bytes, quotes and commas, of
// all 20 bytes, and for deleted, odd and never-used slots; and its failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "e2e/records.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/string_streams.h"

namespace {

using support::Stored;

// The prepared file. Names are given as their bytes in the file: UTF-8 as it stands in this
// source, other bytes as escapes.
const std::vector<Stored> kRecords = {
    // Code page 850 as the old program stored it (0x82 e acute, 0xA4 n tilde), and UTF-8.
    {0, 127, "Jos\x82", "Mu\xA4oz", "Peña"},
    {1, 254, "Borrado", "Uno", "Dos", 0},
    // All 20 bytes without a NUL; a comma; a quote.
    {5, 5, "ABCDEFGHIJKLMNOPQRST", "De la, Cruz", "O\"Hara"},
    // Control bytes, kept.
    {10, 4294967295u, "a\tb", "x\r\ny", "\x7F\x01"},
    // A UTF-8 lead byte cut off by the end of the 20 bytes, an overlong form, bytes that
    // never begin UTF-8 (0xFF, 0x80): each byte its code page 850 character.
    {20, 20, "aaaaaaaaaaaaaaaaaaa\xC3", "\xC0\xAF", "\xFF\x80"},
    {30, 30, "Raro", "Borrado", "Dos", 2},
    {40, 0, "Nunca", "Usado", "X", 0},  // CI 0 and borrado 0: never used, whatever its names
    {50, 0, "Cero", "Vivo", "X", 1},    // live with CI 0
    {60, 60, "Menos", "Uno", "X", -1},
    // Bytes after the NUL are not part of the name.
    {111, 1000, std::string("Ana\0zz", 6), "Perez", "Lopez"},
    // Valid UTF-8 of three and four bytes.
    {124, 251, "€", "Zoë", "😀"},
};

// Lines, each ended by `end`.
std::string lines(std::initializer_list<const char*> each, const char* end) {
  std::string text;
  for (const char* line : each) text += std::string(line) + end;
  return text;
}

// 0xFF is code page 850's no-break space, U+00A0.
const std::string kCsv = lines(
    {
        "ci,nombre,appat,apmat",
        "127,José,Muñoz,Peña",
        "5,ABCDEFGHIJKLMNOPQRST,\"De la, Cruz\",\"O\"\"Hara\"",
        "4294967295,\"a\tb\",\"x\r\ny\",\"\x7F\x01\"",
        "20,aaaaaaaaaaaaaaaaaaa├,└»,\u00A0Ç",
        "0,Cero,Vivo,X",
        "1000,Ana,Perez,Lopez",
        "251,€,Zoë,😀",
    },
    "\r\n");

const std::string kCsvAll = lines(
    {
        "slot,ci,nombre,appat,apmat,borrado",
        "0,127,José,Muñoz,Peña,1",
        "1,254,Borrado,Uno,Dos,0",
        "5,5,ABCDEFGHIJKLMNOPQRST,\"De la, Cruz\",\"O\"\"Hara\",1",
        "10,4294967295,\"a\tb\",\"x\r\ny\",\"\x7F\x01\",1",
        "20,20,aaaaaaaaaaaaaaaaaaa├,└»,\u00A0Ç,1",
        "30,30,Raro,Borrado,Dos,2",
        "50,0,Cero,Vivo,X,1",
        "60,60,Menos,Uno,X,-1",
        "111,1000,Ana,Perez,Lopez,1",
        "124,251,€,Zoë,😀,1",
    },
    "\r\n");

const std::string kJsonl = lines(
    {
        R"({"ci":127,"nombre":"José","appat":"Muñoz","apmat":"Peña"})",
        R"({"ci":5,"nombre":"ABCDEFGHIJKLMNOPQRST","appat":"De la, Cruz","apmat":"O\"Hara"})",
        R"({"ci":4294967295,"nombre":"a\u0009b","appat":"x\u000d\u000ay","apmat":"\u007f\u0001"})",
        "{\"ci\":20,\"nombre\":\"aaaaaaaaaaaaaaaaaaa├\",\"appat\":\"└»\",\"apmat\":\"\u00A0Ç\"}",
        R"({"ci":0,"nombre":"Cero","appat":"Vivo","apmat":"X"})",
        R"({"ci":1000,"nombre":"Ana","appat":"Perez","apmat":"Lopez"})",
        R"({"ci":251,"nombre":"€","appat":"Zoë","apmat":"😀"})",
    },
    "\n");

const std::string kJsonlAll = lines(
    {
        R"({"slot":0,"ci":127,"nombre":"José","appat":"Muñoz","apmat":"Peña","borrado":1})",
        R"({"slot":1,"ci":254,"nombre":"Borrado","appat":"Uno","apmat":"Dos","borrado":0})",
        R"({"slot":5,"ci":5,"nombre":"ABCDEFGHIJKLMNOPQRST","appat":"De la, Cruz",)"
        R"("apmat":"O\"Hara","borrado":1})",
        R"({"slot":10,"ci":4294967295,"nombre":"a\u0009b","appat":"x\u000d\u000ay",)"
        R"("apmat":"\u007f\u0001","borrado":1})",
        "{\"slot\":20,\"ci\":20,\"nombre\":\"aaaaaaaaaaaaaaaaaaa├\",\"appat\":\"└»\","
        "\"apmat\":\"\u00A0Ç\",\"borrado\":1}",
        R"({"slot":30,"ci":30,"nombre":"Raro","appat":"Borrado","apmat":"Dos","borrado":2})",
        R"({"slot":50,"ci":0,"nombre":"Cero","appat":"Vivo","apmat":"X","borrado":1})",
        R"({"slot":60,"ci":60,"nombre":"Menos","appat":"Uno","apmat":"X","borrado":-1})",
        R"({"slot":111,"ci":1000,"nombre":"Ana","appat":"Perez","apmat":"Lopez","borrado":1})",
        R"({"slot":124,"ci":251,"nombre":"€","appat":"Zoë","apmat":"😀","borrado":1})",
    },
    "\n");

using support::Outcome;

class Export : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  void write(const std::string& bytes) { ASSERT_TRUE(scratch_.write("alumno.dat", bytes)); }
  std::string read() { return scratch_.read("alumno.dat"); }

  Outcome run(const std::vector<std::string>& args) {
    return support::run_command(cmd::export_command, file_, support::real_file_options(), args);
  }

  support::ScratchDir scratch_;
  const std::string dir_ = scratch_.dir();
  std::string file_ = scratch_.path("alumno.dat");
};

struct FormatCase {
  std::vector<std::string> args;
  const std::string* expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << " ";
}

class ExportFormats : public Export, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ExportFormats, PreparedFileGivesExactlyTheExpectedBytesAndLeavesTheFileAsItWas) {
  const std::string image = support::file_image(kRecords);
  write(image);
  const Outcome r = run(GetParam().args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, *GetParam().expected) << e2e::hex(r.out) << "\n"
                                         << e2e::hex(*GetParam().expected);
  EXPECT_EQ(read(), image);
}

INSTANTIATE_TEST_SUITE_P(
    Export, ExportFormats,
    ::testing::Values(FormatCase{{}, &kCsv}, FormatCase{{"--format=csv"}, &kCsv},
                      FormatCase{{"--all"}, &kCsvAll}, FormatCase{{"--format", "jsonl"}, &kJsonl},
                      FormatCase{{"--all", "--format=jsonl"}, &kJsonlAll},
                      FormatCase{{"--format=jsonl", "--all"}, &kJsonlAll},
                      FormatCase{{"--format=csv", "--format=jsonl"}, &kJsonl},  // the last one
                      FormatCase{{"--form=jsonl", "--a"}, &kJsonlAll}));

// A name a spreadsheet would take for a formula (or trim, or take apart) is written after
// one apostrophe, then quoted as any other field; JSON Lines keeps it as it stands and
// escapes the line and paragraph separators.
TEST_F(Export, NamesLikeFormulasGoOutAfterAnApostropheInCsvOnly) {
  write(support::file_image({{1, 1, "=1+1", "+34 600", "-2"},
                             {2, 2, "@SUMA(A1)", "\tTab", "\rCR"},
                             {3, 3, "'=x", "'", "a=b"},
                             {4, 4, "=A;B", "O'Hara", "L\u2028\u2029"}}));
  EXPECT_EQ(run({}).out, lines({"ci,nombre,appat,apmat", "1,'=1+1,'+34 600,'-2",
                                "2,'@SUMA(A1),\"'\tTab\",\"'\rCR\"", "3,''=x,'',a=b",
                                "4,'=A;B,O'Hara,L\u2028\u2029"},
                               "\r\n"));
  EXPECT_EQ(run({"--delimiter=;"}).out.substr(run({"--delimiter=;"}).out.rfind("4;")),
            "4;\"'=A;B\";O'Hara;L\u2028\u2029\r\n");
  EXPECT_EQ(run({"--format=jsonl"}).out,
            lines({R"({"ci":1,"nombre":"=1+1","appat":"+34 600","apmat":"-2"})",
                   R"j({"ci":2,"nombre":"@SUMA(A1)","appat":"\u0009Tab","apmat":"\u000dCR"})j",
                   R"({"ci":3,"nombre":"'=x","appat":"'","apmat":"a=b"})",
                   R"({"ci":4,"nombre":"=A;B","appat":"O'Hara","apmat":"L\u2028\u2029"})"},
                  "\n"));
}

TEST_F(Export, EmptyTableGivesTheHeaderAloneInCsvAndNothingInJson) {
  write(support::file_image({}));
  EXPECT_EQ(run({}).out, "ci,nombre,appat,apmat\r\n");
  EXPECT_EQ(run({"--all"}).out, "slot,ci,nombre,appat,apmat,borrado\r\n");
  const Outcome r = run({"--format=jsonl", "--all"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(Export, ShortFileExportsTheSlotsItHolds) {
  // Two slots only: the rest of the table is missing and counts as never used.
  write(support::file_image({{1, 254, "Ana", "B", "C"}, {3, 3, "Eva", "D", "E"}})
            .substr(0, 2 * support::kRecordBytes));
  const Outcome r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ci,nombre,appat,apmat\r\n254,Ana,B,C\r\n");
}

TEST_F(Export, MissingFileFailsOnStderrWithNothingOnStdoutAndCreatesNothing) {
  const Outcome r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: " + file_ + ": no existe el archivo\n");
  EXPECT_NE(access(file_.c_str(), F_OK), 0);
}

TEST_F(Export, ADirectoryIsRefused) {
  file_ = dir_;
  const Outcome r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: " + dir_ + ": es un directorio\n");
}

TEST_F(Export, OutputThatCannotBeWrittenFails) {
  write(support::file_image(kRecords));
  support::StringInput in;
  support::StringOutput out = support::StringOutput::failing();
  support::StringOutput err;
  EXPECT_EQ(cmd::export_command(file_, support::real_file_options(), {}, in, out, err), 1);
  EXPECT_EQ(err.str(), "alumnos: no se pudo escribir la salida\n");
}

TEST_F(Export, WaitsWhileAnotherCopyHoldsTheExclusiveLock) {
  write(support::file_image({{111, 1000, "Ana", "Perez", "Lopez"}}));
  const int fd = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::atomic<bool> done{false};
  Outcome r;
  std::thread exporter([&] {
    r = run({});
    done = true;
  });
  // While the lock is held the export cannot have read the table.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until && !done) std::this_thread::yield();
  EXPECT_FALSE(done) << "export read the file under another copy's exclusive lock";
  // Meanwhile the other copy changes the record; the export sees the change.
  ASSERT_EQ(::pwrite(fd, support::record_bytes({111, 1000, "Eva", "Perez", "Lopez"}).data(), 66,
                     111 * 66),
            66);
  ::flock(fd, LOCK_UN);
  exporter.join();
  ::close(fd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ci,nombre,appat,apmat\r\n1000,Eva,Perez,Lopez\r\n");
}

TEST_F(Export, RunsUnderAnotherCopysSharedLock) {
  write(support::file_image({{111, 1000, "Ana", "Perez", "Lopez"}}));
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  const Outcome r = run({});
  ::close(fd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ci,nombre,appat,apmat\r\n1000,Ana,Perez,Lopez\r\n");
}

}  // namespace

// Tests of placing, finding and deleting records by CI: the home slot, the probe over the
// slots, insertion, lookup and deletion.
#include "student_file_fixture.h"

using studentfile::alumno;
using studentfile::calcular_direccion;
using studentfile::decode_alumno;
using studentfile::delete_record;
using studentfile::DeleteResult;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::StudentFile;

namespace studentfile_testing {

// ---------------------------------------------------------------------------------------
// Home slot
// ---------------------------------------------------------------------------------------

TEST(CalcularDireccion, HomeSlots) {
  struct Case {
    // Unsigned 32 bits, so the largest CI, 4294967295, is an ordinary key: it leaves 15 when
    // divided by 127. Read as signed, the same bits would be -1.
    std::uint32_t ci;
    std::int16_t home;
  };
  // The home is the remainder of the CI by 127, except that remainders 125 and 126 go to slot 0,
  // since the table ends at slot 124. 1000 leaves 1000 - 7*127 = 111; 252 leaves 125 and 253
  // leaves 126, so both land in 0.
  const Case cases[] = {
      {1000, 111}, {127, 0},          {125, 0}, {126, 0},   {252, 0}, {253, 0},
      {251, 124},  {4294967295u, 15}, {0, 0},   {124, 124}, {128, 1}, {254, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(calcular_direccion(c.ci), c.home) << "CI " << c.ci;
}

// ---------------------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------------------

struct InsertCase {
  const char* name;
  // Slots not listed here are left never used, which the table shows as ci 0.
  std::vector<PreparedSlot> before;
  PreparedSlot added;  // its slot is unused
  InsertResult outcome;
  int slot;    // the slot written when stored
  // Counts records looked at, not read calls: a full table costs 126, one more than its 125 slots.
  long reads;  // records the probe reads
};

// Runs each row twice, with insertar on a real file and with the probe alone on the image in
// memory. Both must reach the row's outcome and, when it stores, the same slot.
TEST_F(StudentFileTest, InsertarTable) {
  using R = InsertResult;
  // For a CI other than 0, a slot with ci 0 is free whatever its borrado, a deleted record may be
  // written over by its own CI alone, and another CI's record is passed, deleted or not. So 5 goes
  // to slot 6 when slot 5 holds a deleted 132 (132 - 127 = 5). A record of the same CI that is not
  // deleted refuses the insertion, even with borrado 2. CI 0 is stored in a never-used home, but
  // meeting ci 0 further on counts as a duplicate.
  const InsertCase cases[] = {
      {"empty file: home slot", {}, {0, 1000, "Ana"}, R::kStored, 111, 1},
      {"collision in slot 0", {{0, 127}}, {0, 254}, R::kStored, 1, 2},
      {"remainder 125 also homes in slot 0", {{0, 127}, {1, 254}}, {0, 125}, R::kStored, 2, 3},
      {"wrap after slot 124", {{124, 251}}, {0, 378}, R::kStored, 0, 2},
      {"wrap past a taken slot 0", {{124, 251}, {0, 127}}, {0, 378}, R::kStored, 1, 3},
      {"live duplicate at home", {{111, 1000, "Ana"}}, {0, 1000, "Eva"}, R::kDuplicate, -1, 1},
      {"own deleted record at home replaced, names included",
       {{111, 1000, "Viejo", "Apellido", "Largo", 0}},
       {0, 1000, "Eva", "Paz"},
       R::kStored,
       111,
       1},
      {"own deleted record away from home written over, names included",
       {{5, 132}, {6, 5, "Viejo", "Apellido", "Largo", 0}},
       {0, 5, "Eva"},
       R::kStored,
       6,
       2},
      {"own deleted record past another CI's deleted record",
       {{5, 132}, {6, 259, "", "", "", 0}, {7, 5, "", "", "", 0}},
       {0, 5},
       R::kStored,
       7,
       3},
      {"own deleted record after the wrap",
       {{124, 251}, {0, 378, "", "", "", 0}},
       {0, 378},
       R::kStored,
       0,
       2},
      {"own record away from home, neither live nor deleted",
       {{5, 132}, {6, 5, "", "", "", 2}},
       {0, 5},
       R::kDuplicate,
       -1,
       2},
      {"CI 0 meets a deleted CI 0 away from slot 0",
       {{0, 127}, {1, 0, "", "", "", 0}},
       {0, 0},
       R::kDuplicate,
       -1,
       2},
      {"own live record away from home", {{5, 132}, {6, 5}}, {0, 5}, R::kDuplicate, -1, 2},
      {"duplicate past another CI's deleted record",
       {{5, 132}, {6, 259, "", "", "", 0}, {7, 5}},
       {0, 5},
       R::kDuplicate,
       -1,
       3},
      {"another CI's deleted record is not free",
       {{5, 132, "", "", "", 0}},
       {0, 5},
       R::kStored,
       6,
       2},
      {"ci 0 is free whatever borrado", {{5, 0}}, {0, 5}, R::kStored, 5, 1},
      {"full table", full_table(), {0, 5}, R::kFull, -1, 126},
      {"last free slot is just before home", full_table(4), {0, 5}, R::kStored, 4, 125},
      {"CI 0 into a never-used slot 0", {}, {0, 0}, R::kStored, 0, 1},
      {"CI 0 live in slot 0", {{0, 0}}, {0, 0}, R::kDuplicate, -1, 1},
      {"CI 0 past a taken slot 0 meets ci 0", {{0, 127}}, {0, 0}, R::kDuplicate, -1, 2},
      {"a stored CI 0 counts as free", {{0, 0}}, {0, 127}, R::kStored, 0, 1},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in memory because both the probe and the expected file below start from the table as it
    // stood before the insertion.
    const Bytes before = table(c.before);
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(fp.open(path(), "rb+", options_));
    // Counting starts after the open, so the figures below belong to insertar alone.
    reset_counters();
    const alumno reg = record_of(c.added);
    EXPECT_EQ(insertar(fp, reg), c.outcome);
    // The limit holds even for the rows whose probe looks at 126 records, so one read call has to
    // bring in many records.
    EXPECT_LE(read_calls(), 2);
    const InsertReads probe = insert_reads(before, reg);
    EXPECT_EQ(probe.place.result, c.outcome);
    // Refusing rows carry slot -1, which stands for no slot, so the slot is compared for stored
    // rows alone.
    if (c.outcome == R::kStored) {
      EXPECT_EQ(probe.place.slot, c.slot);
    }
    EXPECT_EQ(probe.reads, c.reads);
    // Changing one slot of the old image makes the last comparison show that no other byte moved.
    // On a refusal the image is left as it was.
    Bytes expected = before;
    if (c.outcome == R::kStored) put(expected, c.slot, reg);
    EXPECT_EQ(writes(), c.outcome == R::kStored ? 1 : 0);
    EXPECT_EQ(contents(), expected);
  }
}

TEST_F(StudentFileTest, InsertThenFindInEmptyFile) {
  prepare(table({}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  ASSERT_EQ(insertar(fp, support::make_alumno(1000, "Ana")), InsertResult::kStored);
  reset_counters();
  alumno reg{};
  // -1 is no slot of the table, so the 111 expected below has to come from localizar.
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
  EXPECT_EQ(slot, 111);
  EXPECT_STREQ(reg.nombre, "Ana");
  EXPECT_EQ(read_calls(), 1);
  EXPECT_EQ(lookup_reads(contents(), 1000).reads, 1);
}

TEST_F(StudentFileTest, CollidingInsertsThenLookupReadsSlotZeroFirst) {
  prepare(table({}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  // 127 and 254 both leave 0 by 127, so they share home 0 and the second one has to move on to
  // slot 1.
  ASSERT_EQ(insertar(fp, support::make_alumno(127)), InsertResult::kStored);
  ASSERT_EQ(insertar(fp, support::make_alumno(254)), InsertResult::kStored);
  EXPECT_EQ(contents(), table({{0, 127}, {1, 254}}));
  reset_counters();
  alumno reg{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(fp, 254, reg, slot), LookupResult::kFound);
  EXPECT_EQ(slot, 1);
  const Bytes after = contents();
  // localizar tells where the record is, not which slots it went through. The probe is therefore
  // run again over the written bytes with a reader that notes each slot it visits.
  ImageReader reader(after);
  alumno probed{};
  EXPECT_EQ(studentfile::probe_lookup(254, reader, probed).slot, 1);
  EXPECT_EQ(reader.slots_read(), (std::vector<int>{0, 1}));
}

// ---------------------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------------------

struct LookupCase {
  const char* name;
  std::vector<PreparedSlot> before;
  std::uint32_t key;
  int slot;    // where it is found, or -1 when not found
  long reads;  // records the probe reads
};

// full_table leaves free the slot it is given; `extra` then fills that gap, so the result has no
// never-used slot and still holds the one record the case is about.
std::vector<PreparedSlot> full_table_with(PreparedSlot extra) {
  std::vector<PreparedSlot> slots = full_table(extra.slot);
  slots.push_back(extra);
  return slots;
}

TEST_F(StudentFileTest, LocalizarTable) {
  // A never-used slot ends the search, except at the home: key 5 passes an empty slot 5 and is
  // found in 6, and an empty file costs two records, 111 and 112. Deleted records are passed, even
  // one with the key sought, because a live one may follow. Where nothing is never used, the
  // search gives up after 126 records.
  const LookupCase cases[] = {
      {"empty file", {}, 1000, -1, 2},
      {"found at home", {{111, 1000, "Ana"}}, 1000, 111, 1},
      {"collision: slot 0 then slot 1", {{0, 127}, {1, 254, "Eva"}}, 254, 1, 2},
      {"a never-used home does not end the search", {{6, 5}}, 5, 6, 2},
      {"wrap: slot 124 then slot 0", {{124, 251}, {0, 378}}, 378, 0, 2},
      {"passes deleted records to a never-used slot",
       {{10, 10, "", "", "", 0}, {11, 137}, {12, 264, "", "", "", 0}},
       10,
       -1,
       4},
      {"passes its own deleted record to the live one",
       {{10, 10, "Viejo", "", "", 0}, {11, 137, "", "", "", 0}, {12, 10, "Nuevo"}},
       10,
       12,
       3},
      {"absent from a table without never-used slots", full_table(), 5, -1, 126},
      {"only record deleted, no never-used slots", full_table_with({7, 5, "", "", "", 0}), 5, -1,
       126},
      {"found just before home after the wrap", full_table_with({4, 5}), 5, 4, 125},
      {"CI 0 in a never-used slot 0 is not a record", {}, 0, -1, 2},
      {"CI 0 live in slot 0", {{0, 0}}, 0, 0, 1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = table(c.before);
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(fp.open(path(), "rb", options_));
    reset_counters();
    alumno reg{};
    std::int16_t slot = -1;
    // A result other than kFound counts as not found here, which is what -1 stands for in the
    // table.
    const bool found = localizar(fp, c.key, reg, slot) == LookupResult::kFound;
    EXPECT_EQ(found, c.slot >= 0);
    if (found) {
      EXPECT_EQ(slot, c.slot);
      // Comparing the encoded record with the slot's bytes covers all fields at once, including
      // name bytes after a NUL that a string comparison would not reach.
      EXPECT_EQ(encoded(reg), slot_bytes(before, c.slot));
    }
    EXPECT_LE(read_calls(), 2);
    EXPECT_EQ(contents(), before);
    const ProbeReads probe = lookup_reads(before, c.key);
    EXPECT_EQ(probe.end.result == LookupResult::kFound, c.slot >= 0);
    if (found) {
      EXPECT_EQ(probe.end.slot, c.slot);
    }
    EXPECT_EQ(probe.reads, c.reads);
  }
}

// ---------------------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, DeletionChangesOnlyBorrado) {
  // "Ana" and its NUL take bytes 0 to 3 of nombre, so the 16 bytes set from offset 4 fill the
  // field to 20. Deletion has to keep them although they are no part of the name.
  alumno reg = support::make_alumno(1000, "Ana", "Perez", "");
  std::memset(reg.nombre + 4, 'x', 16);  // bytes after the NUL
  std::memset(reg.apmat, 'y', 20);       // no NUL at all
  // Live records on both sides would show a write that starts too early or runs too long.
  Bytes before = table({{110, 110}, {112, 112}});
  put(before, 111, reg);
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  ASSERT_EQ(delete_record(fp, 111, reg), DeleteResult::kDeleted);
  EXPECT_EQ(writes(), 1);
  EXPECT_EQ(syncs(), 1);
  const Bytes after = contents();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // A slot is 66 bytes: 4 of CI, three names of 20, and borrado in the last two, from 64. For
    // slot 111 those are bytes 7390 and 7391 of the file.
    const bool borrado_byte = i == 111 * 66 + 64 || i == 111 * 66 + 65;
    if (!borrado_byte) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(decode_alumno(after.data() + 111 * 66).borrado, 0);
  alumno found{};
  std::int16_t slot = -1;
  // The search passes the deleted record in 111 and CI 112 in the next slot, then ends at 113,
  // never used.
  EXPECT_EQ(localizar(fp, 1000, found, slot), LookupResult::kNotFound);
}

TEST_F(StudentFileTest, DarDeBajaRefusesSlotsThatChanged) {
  struct Case {
    const char* name;
    std::vector<PreparedSlot> before;
    std::int16_t direccion;
    std::uint32_t ci;
  };
  // The slot must lie in 0 to 124 and still hold a live record of the CI given. 1127 leaves 111 by
  // 127, as 1000 does, so it can really turn up in that slot. The last two rows put the wanted CI
  // in the nearest valid slot, so a number that was clamped to the table would find it and delete
  // it.
  const Case cases[] = {
      {"another CI now in the slot", {{111, 1127}}, 111, 1000},
      {"already deleted", {{111, 1000, "", "", "", 0}}, 111, 1000},
      {"never used", {}, 111, 1000},
      {"CI 0 in a never-used slot", {}, 0, 0},
      {"slot before the table", {{0, 127}}, -1, 127},
      {"slot after the table", {{124, 251}}, 125, 251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = table(c.before);
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(fp.open(path(), "rb+", options_));
    EXPECT_EQ(delete_record(fp, c.direccion, support::make_alumno(c.ci)), DeleteResult::kNotFound);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(contents(), before);
  }
}

TEST_F(StudentFileTest, DeletionRefusesASlotChangedSinceItWasShown) {
  prepare(table({{111, 1000, "Ana"}}));
  // Two objects open on one path act as two running copies of the program, so `other` can change
  // the file between the lookup and the deletion made through `screen`.
  StudentFile screen, other;
  ASSERT_TRUE(screen.open(path(), "rb+", options_));
  ASSERT_TRUE(other.open(path(), "rb+", options_));
  alumno shown{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(screen, 1000, shown, slot), LookupResult::kFound);
  // Meanwhile another copy deletes it and stores the same CI again with other names: the
  // record the operator is looking at is gone, and the new one must stay: the CI is live
  // with names other than those shown.
  ASSERT_EQ(delete_record(other, slot, shown), DeleteResult::kDeleted);
  // CI 1000 goes back to slot 111, because it may write over its own deleted record there. Slot
  // and CI are then the same as before, and the names are what tells the two records apart.
  ASSERT_EQ(insertar(other, support::make_alumno(1000, "Eva")), InsertResult::kStored);
  reset_counters();
  EXPECT_EQ(delete_record(screen, slot, shown), DeleteResult::kChanged);
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(contents(), table({{111, 1000, "Eva"}}));
  // The record shown now can be deleted, once.
  alumno eva{};
  // A new lookup brings the names now in the slot, which the deletion compares with the file.
  ASSERT_EQ(localizar(screen, 1000, eva, slot), LookupResult::kFound);
  ASSERT_EQ(delete_record(screen, slot, eva), DeleteResult::kDeleted);
  EXPECT_EQ(contents(), table({{111, 1000, "Eva", "", "", 0}}));
  // The names still match, but the record is already deleted, so the answer is kNotFound and not
  // kChanged.
  EXPECT_EQ(delete_record(screen, slot, eva), DeleteResult::kNotFound);
}

}  // namespace studentfile_testing

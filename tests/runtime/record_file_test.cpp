/*
 * Checks fixed-size record files against a real directory behind the simulated DOS. A file gets
 * its name with Assign, is opened with Reset or Rewrite, and then moves whole records; every call
 * returns 0 or an error code. After Close the calls shown fail with 103 until the file is opened
 * again.
 */
#include "runtime/record_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/machine_in_dir.h"

namespace quorvane {
namespace {

using testing::MachineInDir;

std::string Bytes(int count, char first) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(first + i));
  return bytes;
}

TEST(RecordFileTest, ReadsWholeRecordsAndReportsShortOnes) {
  MachineInDir m;
  m.dir.Write("USERS", Bytes(10, 'a') + Bytes(5, 'A'));  // one record of 10 and 5 bytes over
  RecordFile users(m.pc(), 10);
  users.Assign("users");
  ASSERT_EQ(users.Reset(), 0);
  char record[10];
  EXPECT_EQ(users.Read(record), 0);
  EXPECT_EQ(std::string(record, 10), Bytes(10, 'a'));
  // Five bytes are left, less than a record, which gives 100 just as the end of the file does.
  EXPECT_EQ(users.Read(record), 100);
  // Seek counts records: 5 means byte 50, beyond the 15 in the file, and is still accepted.
  EXPECT_EQ(users.Seek(5), 0);
  EXPECT_EQ(users.Read(record), 100);  // past the end
  EXPECT_NE(users.Seek(-1), 0);
  EXPECT_EQ(users.Close(), 0);
  EXPECT_EQ(users.Close(), 103);
  EXPECT_EQ(users.Read(record), 103);
}

TEST(RecordFileTest, ResetUsesTheProgramWideOpenMode) {
  MachineInDir m;
  m.dir.Write("PCBOARD.SYS", Bytes(128, 0));
  RecordFile file(m.pc(), 128);
  file.Assign("PCBOARD.SYS");
  ASSERT_EQ(file.Reset(), 0);
  const pc::DosCallLog& calls = m.dos().callLog();
  // Searches backwards for the latest open (function 3Dh), since other calls may follow it in the
  // log.
  int open = calls.size() - 1;
  while (open > 0 && calls[open].function != 0x3D) --open;
  EXPECT_EQ(calls[open].al, 0x02);
  file.Close();

  m.dos().fileOpenMode = 0x40;  // read only, deny none
  ASSERT_EQ(file.Reset(), 0);
  uint8_t record[128] = {};
  EXPECT_EQ(file.Write(record), 5);  // access denied on a read-only handle
  file.Close();
}

TEST(RecordFileTest, FailedOpensGiveTheDosError) {
  MachineInDir m;
  RecordFile file(m.pc(), 42);
  // No name has been assigned yet, hence 102.
  EXPECT_EQ(file.Reset(), 102);
  file.Assign("MISSING.DAT");
  EXPECT_EQ(file.Reset(), 2);
  file.Assign("NODIR\\MISSING.DAT");
  EXPECT_EQ(file.Reset(), 3);
  EXPECT_EQ(file.Rewrite(), 3);
}

TEST(RecordFileTest, TruncateCutsAtTheFilePointer) {
  MachineInDir m;
  m.dir.Write("DOORS.TMP", Bytes(84, 'a'));
  RecordFile file(m.pc(), 42);
  file.Assign("doors.tmp");
  ASSERT_EQ(file.Reset(), 0);
  EXPECT_EQ(file.Write(Bytes(42, 'A').data()), 0);
  // The write left the pointer at 42, so the second of the two records goes.
  EXPECT_EQ(file.Truncate(), 0);
  EXPECT_EQ(file.Commit(), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(m.dir.Read("DOORS.TMP"), Bytes(42, 'A'));
  EXPECT_EQ(file.Truncate(), 103);
}

}  // namespace
}  // namespace quorvane

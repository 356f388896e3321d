#include "selector/door_record.h"

#include "door/door.h"

namespace quorvane {

// For now the record lives in memory and no log is kept; the files come with
// the door record proper.
DoorRecordFiles::DoorRecordFiles(Door& door) : door_(door), callersLog_(door.pc) {}

void DoorRecordFiles::ReadDoorPaths() {}
void DoorRecordFiles::ReadDoorRecord() {}
void DoorRecordFiles::WriteDoorRecord() {}
void DoorRecordFiles::OpenCallersLog() {}
void DoorRecordFiles::AppendSelectedLanguage(int16_t) {}
void DoorRecordFiles::CloseCallersLog() {}

}  // namespace quorvane

#pragma once
// Putting the run's database at the path the user chose, so that the path
// shows either the old file or the whole new one, never a half-written file:
// the new file stands complete and synced under a temporary name beside the
// path before it is renamed over it.

#include <string>

// Places source, the run's database in the program folder, at target. On
// the same file system the database itself is linked beside target (no
// copy); elsewhere it is copied there (copy_file_range, its writeback started
// as it goes). Either way it is synced before the rename. False when any
// step fails; target is then unchanged and no temporary file is left.
// source stays where it is.
bool PlaceDatabaseAtomically(const std::string& source, const std::string& target);

// Whether PlaceDatabaseAtomically can link the database made in programDir
// at target rather than copy it: both on one file system.
bool PlacesByLink(const std::string& programDir, const std::string& target);

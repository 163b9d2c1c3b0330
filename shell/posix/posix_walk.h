// The output walk of the POSIX file services: below the target folder
// nothing is reached through a link. Each level is opened relative to the
// one above it with O_NOFOLLOW | O_DIRECTORY, and the last component of a
// path is created, examined, changed or removed relative to the folder that
// holds it (the *at calls), so a link someone placed in the target
// (target/d -> ../outside) leads nowhere. The target folder and its
// ancestors are used as the user named them, links included. Internal to
// posix_files.cpp and posix_walk.cpp; paths here are host paths.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Where a host path lies: below the root, the result is an open folder
// holding its last component and *name that component; elsewhere (or with
// no root set) AT_FDCWD and *name the whole path, for the plain calls; -1
// when it lies below the root but its folder cannot be reached without a
// link, or at all (the link is then recorded as refused). Trailing "/" are
// cut from host. The folder belongs to the walk: the caller never closes it.
// Every call first forgets what the last one refused.
int PosixLocate(char* host, const char** name);

// An open folder for host[0, length), a path below the root ending at a
// level's end, reached level by level without following a link; -1 on
// failure (a link on the way is recorded as refused). Owned by the walk.
int PosixOpenFolderBelowRoot(char* host, int length);

// After a call on name in folder dirFd failed because something is there:
// records host (the whole path) as refused when that something is a link.
void PosixRefuseIfLink(int dirFd, const char* name, const char* host);

// The file just extracted to host (below the root) holds a symbolic link's
// target: checked (relative, "../" only in front and never above the root,
// at most 4095 bytes, no NUL), kept with its path and the file removed; the
// link is made by PosixFinishOutput. An empty file stays as it is (a format
// may keep a link's target elsewhere). False, with the link recorded as
// refused, when the target would lead outside; false too when the file
// cannot be read or memory runs out.
bool PosixKeepLink(char* host);

// Changes the mode of the inode an O_PATH descriptor names.
bool PosixChangeModeOf(int fd, mode_t mode);

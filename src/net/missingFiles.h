#pragma once
// The resource manager's record of files a load could not find, as the connections use it while
// they load what the server sent (ghost-always objects, datablocks): logging is switched on
// around a load that may miss files, and the names are taken afterwards to ask for them.
#include <string>
#include <vector>

class NetConnection;

namespace NetMissingFiles {

// Clears the list of files the resource manager could not find, freeing the names; they are
// kept in `out` when one is given. True when there were any.
bool take(std::vector<std::string>* out = nullptr);

void setLogging(bool on);

// A load failed: logging stops. Unless the round brought new files the error saved by the last
// request stands again, and nothing is asked for; otherwise true when files were missed, their
// names in `names`, to be asked for.
bool takeAfterFailure(bool hadNewFiles, const char* savedError, std::vector<std::string>* names);

// A load failed for want of the named files: its error is kept in `savedError`, to report should
// the load fail again with no new files, and cleared; the connection asks for the files, and
// loading resumes from its fileDownloadSegmentComplete.
void request(NetConnection& connection, const std::vector<std::string>& names, char (&savedError)[256]);

} // namespace NetMissingFiles

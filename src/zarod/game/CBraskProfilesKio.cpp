#include "zarod/game/CBraskProfilesKio.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "platform/flash/flashStream.h"
#include "platform/platformInput.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

void storeWarning(const char* text) {
    Con::warnf("%s", text);
}

} // namespace

CBraskProfilesKio::~CBraskProfilesKio() = default;

bool CBraskProfilesKio::ControllerConnected() const {
    return g_PadConnected;
}

void CBraskProfilesKio::OnCreate() {
    FlashStream::smWarn = storeWarning;
}

bool CBraskProfilesKio::ParseFile(const U8* bytes, U32 size, SProfile& record, const char** error) {
    if (size != kFileSize) {
        *error = "the file is not 32768 bytes long";
        return false;
    }
    const U32 version = U32(bytes[0]) | (U32(bytes[1]) << 8) | (U32(bytes[2]) << 16) | (U32(bytes[3]) << 24);
    if (version != FILEVERSION) {
        *error = "the file has another version";
        return false;
    }
    const char* field = "";
    if (!record.Read(bytes + 4, &field)) {
        *error = field;
        return false;
    }
    return true;
}

void CBraskProfilesKio::BuildFile(const SProfile& record, U8 out[kFileSize]) {
    std::memset(out, 0, kFileSize);
    out[0] = U8(FILEVERSION);
    out[1] = U8(FILEVERSION >> 8);
    out[2] = U8(FILEVERSION >> 16);
    out[3] = U8(FILEVERSION >> 24);
    record.Write(out + 4);
}

void CBraskProfilesKio::LoadProfiles() {
    if (!GetSaveable())
        return;
    for (int i = 0; i < kNumProfiles; ++i) {
        // Each file is read inside a load scope into a record of its own, which the profile takes
        // only when the file is read whole: a file the heaps cannot hold is refused by name.
        const char* error = nullptr;
        std::unique_ptr<SProfile> record;
        const bool held = Con::loadOrRefuse(FILENAMES[i], [&] {
            auto stream = std::make_unique<FlashStream>();
            if (!stream->open(FILENAMES[i], FlashStream::Read))
                return;
            std::vector<U8> bytes(kFileSize);
            const U32 size = stream->getStreamSize();
            error = "the file could not be read";
            bool ok = size == kFileSize && stream->read(kFileSize, bytes.data());
            if (size != kFileSize)
                error = "the file is not 32768 bytes long";
            // A file the store has just created holds only zeros: no profile yet, nothing to report.
            if (ok && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) {
                error = nullptr;
                return;
            }
            if (ok) {
                record = std::make_unique<SProfile>(m_Profiles[i]);
                ok = ParseFile(bytes.data(), size, *record, &error);
            }
            if (ok)
                error = nullptr;
            else
                record.reset();
        });
        if (held && record)
            m_Profiles[i] = *record;
        if (held && error)
            Con::errorf("CBraskProfiles: %s refused (%s); the profile keeps what it held", FILENAMES[i], error);
    }
}

bool CBraskProfilesKio::SaveActiveProfile() {
    if (!GetSaveable())
        return false;
    const char* name = FILENAMES[m_nActiveProfile];
    // A save is a door of the store: the file's bytes and the stream are taken inside a load
    // scope, and a save the heaps cannot hold is refused by name with the old file as it was.
    enum { Refused, NotOpened, WriteFailed, CommitFailed, Saved } outcome = Refused;
    Con::loadOrRefuse(name, [&] {
        // Everything the save needs is taken before the file is opened: nothing can unwind
        // between the writes and the commit.
        std::vector<U8> bytes(kFileSize);
        BuildFile(active(), bytes.data());
        auto stream = std::make_unique<FlashStream>();
        if (!stream->open(name, FlashStream::Write)) {
            outcome = NotOpened;
            return;
        }
        // Version, record and tail as three writes, each checked, then the commit.
        const bool ok = stream->write(4, bytes.data()) && stream->write(kRecordSize, bytes.data() + 4) &&
                        stream->write(kFileSize - 4 - kRecordSize, bytes.data() + 4 + kRecordSize);
        if (!ok) {
            // Nothing of a failed save reaches the directory.
            stream->discard();
            outcome = WriteFailed;
            return;
        }
        outcome = stream->close() ? Saved : CommitFailed;
    });
    if (outcome == WriteFailed)
        Con::errorf("CBraskProfiles: writing %s failed; the file keeps its previous contents", name);
    if (outcome == CommitFailed)
        Con::errorf("CBraskProfiles: saving %s failed", name);
    return outcome == Saved;
}

// Streams an .ogg file through the Ogg Vorbis reader, 32 KB of decoded samples per buffer.
#pragma once

#include "audio/bufferedStreamSource.h"
#include "audio/oggVorbisFile.h"

class VorbisStreamSource : public BufferedStreamSource {
  public:
    explicit VorbisStreamSource(const char* filename);
    ~VorbisStreamSource() override;
    F32 getElapsedTime() override;
    F32 getTotalTime() override;
    bool seekToTime(F32 seconds) override;
    // Switches to another file; the buffers in circulation are refilled from it.
    void setNewFile(const char* filename);
    int oggRead(char* buffer, int length, int bigEndian, int* section);

    bool mOggOpen = false;
    S32 mSection = 0;
    OggVorbisFile mOggFile;

  protected:
    bool openFile() override;
    void closeFile() override;
    U32 readPiece(U8* into, U32 max) override;
    bool rewindFile() override;

  private:
    std::string mNewName;
};

// The sound layer's script functions: thin wrappers that read their texts, look parameter names
// up by their script names and call the layer.
#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "audio/kioal.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/res/resManager.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

#include <cstdio>

namespace {

// Bits that are combined into a mask for getEnum: the object a parameter belongs to, the direction
// of access and the kind of value. Setting a float on a source asks with 0x1 | 0x20 | 0x80 = 0xA1.
// getEnum answers -1 for a name it does not accept, and each caller checks for that before going
// on.
constexpr unsigned kSource = 0x1, kListener = 0x2, kContext = 0x4, kGet = 0x10, kSet = 0x20, kInt = 0x40,
                   kFloat = 0x80, kThree = 0x100;

// Stays set across a shutdown, so starting the driver again does not register the extensions a
// second time.
bool gExtensionsRegistered = false;

// A transform without rotation at a point.
MatrixF transformAt(const Point3F& p) {
    return MatrixF(Point3F(0, 0, 0), p);
}

// A point given as up to three numbers (a fourth is ignored) or one text "x y z"; numbers not
// given count as 0. False, with the error naming `what`, when one is not finite.
bool readPoint(int count, const char** args, const char* what, Point3F* p) {
    *p = Point3F(0, 0, 0);
    // A single argument is taken as the whole point in one text, so one bare number is not read
    // here as x alone.
    if (count == 1)
        return ScriptNumber::toPoint(args[0], what, p);
    // The zeros stand in for numbers that were not given: "3" and "4" as two arguments yield 3, 4,
    // 0.
    F32 v[3] = {0, 0, 0};
    if (!ScriptNumber::toFloats(args, U32(count < 3 ? count : 3), what, v))
        return false;
    p->set(v[0], v[1], v[2]);
    return true;
}

// Formats into a 64-byte buffer obtained from the console, so the text may be returned to the
// script. Each number is padded to at least seven characters with three decimals, so 1.5 gets two
// leading spaces; snprintf cuts the text if very large numbers would overrun the buffer.
const char* vectorText(F32 x, F32 y, F32 z) {
    char* ret = Con::getReturnBuffer(64);
    std::snprintf(ret, 64, "%7.3f %7.3f %7.3f", double(x), double(y), double(z));
    return ret;
}

} // namespace

// Referenced by the audio start-up so that the records below are always linked in.
void audioLinkScriptFunctions() {}

// Returns whether the audio layer started. If there is no resource manager yet, the flag stays
// clear and a later call registers the extensions.
ConsoleFunction(OpenALInitDriver, bool, 1, 1, "") {
    if (!Audio::OpenALInit())
        return false;
    if (!gExtensionsRegistered && ResourceManager) {
        ResourceManager->registerExtension(".wav", AudioBuffer::construct);
        ResourceManager->registerExtension(".ogg", AudioBuffer::construct);
        ResourceManager->registerExtension(".dsp", AudioBuffer::construct);
        gExtensionsRegistered = true;
    }
    return true;
}

ConsoleFunction(OpenALShutdownDriver, void, 1, 1, "") {
    Audio::OpenALShutdown();
}

// Does nothing, because OpenALInitDriver registers the extensions itself; scripts can still call
// the name.
ConsoleFunction(OpenALRegisterExtensions, void, 1, 1, "") {}

ConsoleFunction(alGetString, const char*, 2, 2, "") {
    int e = getEnum(argv[1], kContext | kGet);
    if (e == -1) {
        Con::errorf("alGetString: invalid enum name '%s'", argv[1]);
        return "";
    }
    // OpenAL returns null for a parameter it cannot answer, and the script gets an empty string
    // instead.
    const char* s = alGetString(e);
    return s ? s : "";
}

// Gives the length in milliseconds, or 0 if no buffer is found for the name. Asking loads the file
// on the spot if it is not loaded yet, so the call can take as long as the load does.
ConsoleFunction(alxGetWaveLen, S32, 2, 2, "") {
    Resource<AudioBuffer> buffer = AudioBuffer::find(argv[1]);
    if (!buffer)
        return 0;
    return S32(alxGetWaveLen(buffer->getALBuffer()));
}

// Accepts a profile with an optional position, or a description followed by a filename and an
// optional position. The first argument is tried as a profile first, and that decides whether the
// second one is read as a position or as a filename. Returns 0 when nothing was created because of
// bad arguments.
ConsoleFunction(alxCreateSource, S32, 2, 6, "") {
    AudioProfile* profile = nullptr;
    if (Sim::findObject(argv[1], profile)) {
        // Without a position the layer gets a null transform, which is not the same as a transform
        // at the origin.
        if (argc == 2)
            return S32(alxCreateSource(profile, nullptr));
        Point3F p;
        if (!readPoint(argc - 2, argv + 2, "alxCreateSource position", &p))
            return 0;
        MatrixF m = transformAt(p);
        return S32(alxCreateSource(profile, &m));
    }
    AudioDescription* description = nullptr;
    // A description alone is not enough, since the filename has to come from the script; a missing
    // filename ends in the same message as an unknown object.
    if (!Sim::findObject(argv[1], description) || argc < 3) {
        Con::printf("Unable to locate audio profile/description '%s'", argv[1]);
        return 0;
    }
    if (argc == 3)
        return S32(alxCreateSource(description, argv[2], nullptr, nullptr));
    Point3F p;
    if (!readPoint(argc - 3, argv + 3, "alxCreateSource position", &p))
        return 0;
    MatrixF m = transformAt(p);
    return S32(alxCreateSource(description, argv[2], &m, nullptr));
}

// The value is passed on only if it reads as a proper number; otherwise the source keeps its
// setting.
ConsoleFunction(alxSourcef, void, 4, 4, "") {
    int e = getEnum(argv[2], kSource | kSet | kFloat);
    if (e == -1) {
        Con::errorf("cAudio_alxSourcef: invalid enum name '%s'", argv[2]);
        return;
    }
    F32 value;
    if (ScriptNumber::toFloat(argv[3], "alxSourcef value", &value))
        alxSourcef(U32(dAtoi(argv[1])), e, value);
}

ConsoleFunction(alxSource3f, void, 3, 6, "") {
    int e = getEnum(argv[2], kSource | kSet | kThree);
    if (e == -1) {
        Con::errorf("cAudio_alxSource3f: invalid enum name '%s'", argv[2]);
        return;
    }
    // Four arguments mean one text "x y z" and six mean three separate numbers. The counts between
    // and below are refused, so a vector is never filled up with zeros here.
    if (argc != 4 && argc != 6) {
        Con::errorf("cAudio_alxSource3f: wrong number of args");
        return;
    }
    Point3F p;
    if (!readPoint(argc - 3, argv + 3, "alxSource3f value", &p))
        return;
    alxSource3f(U32(dAtoi(argv[1])), e, p.x, p.y, p.z);
}

ConsoleFunction(alxSourcei, void, 4, 4, "") {
    int e = getEnum(argv[2], kSource | kSet | kInt);
    if (e == -1) {
        Con::errorf("cAudio_alxSourcei: invalid enum name '%s'", argv[2]);
        return;
    }
    alxSourcei(U32(dAtoi(argv[1])), e, dAtoi(argv[3]));
}

// The result starts at 0, which is what the script sees if the layer writes nothing for this
// handle.
ConsoleFunction(alxGetSourcef, F32, 3, 3, "") {
    int e = getEnum(argv[2], kSource | kGet | kFloat);
    if (e == -1) {
        Con::errorf("cAudio_alxGetSourcef: invalid enum name '%s'", argv[2]);
        return 0.0f;
    }
    float v = 0.0f;
    alxGetSourcef(U32(dAtoi(argv[1])), e, &v);
    return v;
}

// Returns the three numbers as one text; an unknown parameter name gives a plain zero vector after
// the error line.
ConsoleFunction(alxGetSource3f, const char*, 3, 3, "") {
    int e = getEnum(argv[2], kSource | kGet | kThree);
    if (e == -1) {
        Con::errorf("cAudio_alxGetSource3f: invalid enum name '%s'", argv[2]);
        return "0 0 0";
    }
    float x = 0, y = 0, z = 0;
    alxGetSource3f(U32(dAtoi(argv[1])), e, &x, &y, &z);
    return vectorText(x, y, z);
}

ConsoleFunction(alxGetSourcei, S32, 3, 3, "") {
    int e = getEnum(argv[2], kSource | kGet | kInt);
    if (e == -1) {
        Con::errorf("cAudio_alxGetSourcei: invalid enum name '%s'", argv[2]);
        return 0;
    }
    int v = 0;
    alxGetSourcei(U32(dAtoi(argv[1])), e, &v);
    return v;
}

// Either starts an existing source by handle or creates and plays a sound from a profile. A lone
// argument that reads as a non-zero number is taken as a handle, so a profile on its own has to be
// given by name; with a position its numeric id works too.
ConsoleFunction(alxPlay, S32, 2, 5, "") {
    if (argc == 2 && dAtoi(argv[1]) != 0)
        return S32(alxPlay(U32(dAtoi(argv[1]))));
    AudioProfile* profile = nullptr;
    if (!Sim::findObject(argv[1], profile)) {
        Con::printf("Unable to locate audio profile '%s'", argv[1]);
        return 0;
    }
    Point3F p(0, 0, 0);
    // The position is read from one text or from three numbers. In the other cases the sound is
    // placed at the origin, and the layer receives a transform either way.
    if ((argc == 3 || argc == 5) && !readPoint(argc - 2, argv + 2, "alxPlay position", &p))
        return 0;
    MatrixF m = transformAt(p);
    return S32(alxPlay(profile, &m, nullptr));
}

// Handle 0 means no sound, and text that is not a number also ends up there, so such calls are
// dropped before they reach the layer.
ConsoleFunction(alxStop, void, 2, 2, "") {
    if (U32 h = U32(dAtoi(argv[1])))
        alxStop(h);
}

ConsoleFunction(alxStopAll, void, 1, 1, "") {
    alxStopAll();
}

// Only the first argument is used, although up to four are accepted.
ConsoleFunction(alxIsPlaying, bool, 2, 5, "") {
    U32 h = U32(dAtoi(argv[1]));
    return h && alxIsPlaying(h);
}

ConsoleFunction(alxListenerf, void, 3, 3, "") {
    int e = getEnum(argv[1], kListener | kSet | kFloat);
    if (e == -1) {
        Con::errorf("alxListenerf: invalid enum name '%s'", argv[1]);
        return;
    }
    F32 value;
    if (ScriptNumber::toFloat(argv[2], "alxListenerf value", &value))
        alxListenerf(e, value);
}

ConsoleFunction(alListener3f, void, 3, 5, "") {
    int e = getEnum(argv[1], kListener | kSet | kThree);
    if (e == -1) {
        Con::errorf("alListener3f: invalid enum name '%s'", argv[1]);
        return;
    }
    // Two numbers are refused; what remains is one text "x y z" or three separate numbers.
    if (argc == 4) {
        Con::errorf("alListener3f: wrong number of arguments");
        return;
    }
    Point3F p;
    if (!readPoint(argc - 2, argv + 2, "alListener3f value", &p))
        return;
    alListener3f(e, p.x, p.y, p.z);
}

ConsoleFunction(alxGetListenerf, F32, 2, 2, "") {
    int e = getEnum(argv[1], kListener | kGet | kFloat);
    if (e == -1) {
        Con::errorf("alxGetListenerf: invalid enum name '%s'", argv[1]);
        return 0.0f;
    }
    float v = 0.0f;
    alxGetListenerf(e, &v);
    return v;
}

ConsoleFunction(alGetListener3f, const char*, 2, 2, "") {
    int e = getEnum(argv[1], kListener | kGet | kThree);
    if (e == -1) {
        Con::errorf("alGetListener3f: invalid enum name '%s'", argv[1]);
        return "0 0 0";
    }
    float x = 0, y = 0, z = 0;
    alGetListener3f(e, &x, &y, &z);
    return vectorText(x, y, z);
}

ConsoleFunction(alGetListeneri, S32, 2, 2, "") {
    int e = getEnum(argv[1], kListener | kGet | kInt);
    if (e == -1) {
        Con::errorf("alGetListeneri: invalid enum name '%s'", argv[1]);
        return 0;
    }
    int v = 0;
    alGetListeneri(e, &v);
    return v;
}

ConsoleFunction(alxGetChannelVolume, F32, 2, 2, "") {
    // The unsigned conversion lets one comparison catch both ends of the range: -1 becomes
    // 4294967295 and fails the test below. The message prints the number as signed, the way the
    // script wrote it.
    U32 channel = U32(dAtoi(argv[1]));
    if (channel >= NUM_AUDIOTYPES) {
        Con::errorf("alxGetChannelVolume: invalid channel '%d'", dAtoi(argv[1]));
        return 0.0f;
    }
    return Audio::mAudioTypeVolume[channel];
}

ConsoleFunction(alxSetChannelVolume, bool, 3, 3, "") {
    U32 channel = U32(dAtoi(argv[1]));
    if (channel >= NUM_AUDIOTYPES) {
        Con::errorf("alxSetChannelVolume: channel '%d' out of range [0, %d]", dAtoi(argv[1]), S32(NUM_AUDIOTYPES));
        return false;
    }
    F32 volume;
    // A volume outside 0 to 1 is rejected rather than clamped, and the channel keeps its old
    // value.
    if (!ScriptNumber::toFloatIn(argv[2], "alxSetChannelVolume volume", 0, 1, &volume))
        return false;
    // Store first, then update: alxUpdateTypeGain is told only the channel, so the new volume has
    // to be in the table by then.
    Audio::mAudioTypeVolume[channel] = volume;
    alxUpdateTypeGain(channel);
    return true;
}

ConsoleFunction(alxGetStreamPosition, F32, 2, 2, "") {
    U32 h = U32(dAtoi(argv[1]));
    // -1 marks a missing handle, because 0 is a valid position at the start of a stream.
    return h ? alxGetStreamPosition(h) : -1.0f;
}

ConsoleFunction(alxGetStreamDuration, F32, 2, 2, "") {
    U32 h = U32(dAtoi(argv[1]));
    return h ? alxGetStreamDuration(h) : -1.0f;
}

ConsoleFunction(alxSeekToStreamPosition, bool, 3, 3, "") {
    U32 h = U32(dAtoi(argv[1]));
    F32 position;
    // The order of the conditions matters: position has no value until toFloat succeeds, and the
    // seek is reached only after that. Any failing step makes the result false.
    return h && ScriptNumber::toFloat(argv[2], "alxSeekToStreamPosition position", &position) &&
           alxSeekToStreamPosition(h, position);
}

ConsoleFunction(alxIsPaused, bool, 2, 5, "") {
    U32 h = U32(dAtoi(argv[1]));
    return h && alxIsPaused(h);
}

ConsoleFunction(alxPauseAll, void, 1, 1, "") {
    alxPauseAll();
}

ConsoleFunction(alxPause, void, 2, 2, "") {
    if (U32 h = U32(dAtoi(argv[1])))
        alxPause(h);
}

ConsoleFunction(alxUnpauseAll, void, 1, 1, "") {
    alxUnpauseAll();
}

ConsoleFunction(alxUnpause, void, 2, 2, "") {
    if (U32 h = U32(dAtoi(argv[1])))
        alxUnpause(h);
}

ConsoleFunction(alxSetVolume, bool, 3, 3, "") {
    F32 v;
    // v is set only when the number lies within 0 to 1, and the layer is called only in that case.
    // The handle is passed on as it is, including 0.
    return ScriptNumber::toFloatIn(argv[2], "alxSetVolume volume", 0, 1, &v) && alxSetVolume(U32(dAtoi(argv[1])), v);
}

ConsoleFunction(alxGetVolume, F32, 2, 2, "") {
    return alxGetVolume(U32(dAtoi(argv[1])));
}

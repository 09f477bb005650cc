// Stand-in DirectMusic loader, performance and segment for tests: every
// method refuses (E_NOTIMPL, or nothing) unless a test class overrides it.
// Generated from the method lists of the platform header.
#pragma once
#include <dsound.h>
#include <dmusici.h>

namespace dmusic_test {

// Gives tests three DirectMusic objects that can be instantiated without a working DirectMusic: a
// loader, a performance and a segment. Each class fills in its whole interface, so a test class
// derives from one and overrides just the calls its scenario needs. The classes hold no fields and
// do not call one another, so nothing set through one method can be read back through another, and
// no order of calls matters. Failing methods leave their output arguments as the caller had them,
// and objects live as long as their creator keeps them, because reference counting is inert.
class NullDirectMusicLoader : public IDirectMusicLoader8 {
public:
    // COM interfaces declare no virtual destructor, so this one starts the virtual chain. Deleting
    // a test class through a NullDirectMusicLoader pointer runs the derived destructor, while
    // deleting through the bare interface pointer would not be valid.
    virtual ~NullDirectMusicLoader() = default;
    // Leaves *ppvObject unwritten and answers with E_NOTIMPL rather than COM's usual
    // E_NOINTERFACE. Code that tests FAILED sees a refusal either way, but code that compares with
    // E_NOINTERFACE does not. The override must set the pointer itself if a test needs the query
    // to succeed.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override { return E_NOTIMPL; }
    // Counts nothing. The 0 is a constant, not a live count, so a test that checks for balanced
    // references has to override this together with Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    // Never deletes the object, so one on the stack or held by a smart pointer in the test is not
    // freed a second time when the code under test releases it. A loop that releases until the
    // result is 0 stops after one pass.
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    // Independent of LoadObjectFromFile: overriding one leaves the other refusing, so a test
    // overrides whichever path its code loads through.
    HRESULT STDMETHODCALLTYPE GetObject(LPDMUS_OBJECTDESC pDesc, REFIID riid, LPVOID *ppv) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetObject(LPDMUS_OBJECTDESC pDesc) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID rguidClass, WCHAR *pwzPath, WINBOOL fClear) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ScanDirectory(REFGUID rguidClass, WCHAR *pwzFileExtension, WCHAR *pwzScanFileName) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CacheObject(IDirectMusicObject *pObject) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseObject(IDirectMusicObject *pObject) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearCache(REFGUID rguidClass) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableCache(REFGUID rguidClass, WINBOOL fEnable) override { return E_NOTIMPL; }
    // A failure code rather than the S_FALSE that marks the end of a list, so a loop over dwIndex
    // ends at index 0 whether it tests for S_OK or with SUCCEEDED.
    HRESULT STDMETHODCALLTYPE EnumObject(REFGUID rguidClass, DWORD dwIndex, LPDMUS_OBJECTDESC pDesc) override { return E_NOTIMPL; }
    // Returns void, so unlike its neighbours it cannot tell the caller that nothing was done.
    void STDMETHODCALLTYPE CollectGarbage() override { }
    HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown *pObject) override { return E_NOTIMPL; }
    // On this failure *ppObject keeps its old value. A caller that starts with a null pointer
    // still has null afterwards, and one that starts with an uninitialised pointer must not use
    // it.
    HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID rguidClassID, REFIID iidInterfaceID, WCHAR *pwzFilePath, void **ppObject) override { return E_NOTIMPL; }
};

class NullDirectMusicPerformance : public IDirectMusicPerformance8 {
public:
    // Virtual for the same reason as in the loader: a derived test performance can be deleted
    // through this class.
    virtual ~NullDirectMusicPerformance() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    // As with the loader, the last release frees nothing, so ownership stays with whoever created
    // the performance.
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    // Separate from InitAudio, which does not pass through here. A test overrides the one its code
    // calls to get past start-up.
    HRESULT STDMETHODCALLTYPE Init(IDirectMusic **ppDirectMusic, LPDIRECTSOUND pDirectSound, HWND hWnd) override { return E_NOTIMPL; }
    // PlaySegmentEx does not forward to this method, nor this one to it, so an override that
    // records plays sees just the calls made through its own entry point. *ppSegmentState is not
    // written.
    HRESULT STDMETHODCALLTYPE PlaySegment(IDirectMusicSegment *pSegment, DWORD dwFlags, __int64 i64StartTime, IDirectMusicSegmentState **ppSegmentState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment *pSegment, IDirectMusicSegmentState *pSegmentState, MUSIC_TIME mtTime, DWORD dwFlags) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSegmentState(IDirectMusicSegmentState **ppSegmentState, MUSIC_TIME mtTime) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrepareTime(DWORD dwMilliSeconds) override { return E_NOTIMPL; }
    // Does not return what SetPrepareTime was given: after SetPrepareTime(500) the caller's DWORD
    // still holds its earlier value. The bumper length pair behaves the same way.
    HRESULT STDMETHODCALLTYPE GetPrepareTime(DWORD *pdwMilliSeconds) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBumperLength(DWORD dwMilliSeconds) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBumperLength(DWORD *pdwMilliSeconds) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendPMsg(DMUS_PMSG *pPMSG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MusicToReferenceTime(MUSIC_TIME mtTime, REFERENCE_TIME *prtTime) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReferenceToMusicTime(REFERENCE_TIME rtTime, MUSIC_TIME *pmtTime) override { return E_NOTIMPL; }
    // DirectMusic answers S_OK for playing and S_FALSE for not playing, and E_NOTIMPL is neither.
    // A test for S_OK reads it as not playing, as does SUCCEEDED, but a wait for exactly S_FALSE
    // would not end. An override should return one of those two values.
    HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment *pSegment, IDirectMusicSegmentState *pSegState) override { return E_NOTIMPL; }
    // Writes neither clock, so code that computes a start time from the result needs an override
    // that fills both pointers it passes.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *prtNow, MUSIC_TIME *pmtNow) override { return E_NOTIMPL; }
    // Allocates nothing and leaves *ppPMSG alone. An override that hands out messages needs
    // matching overrides of FreePMsg, which here frees nothing, and of SendPMsg if the message is
    // to be accepted.
    HRESULT STDMETHODCALLTYPE AllocPMsg(ULONG cb, DMUS_PMSG **ppPMSG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG *pPMSG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGraph(struct IDirectMusicGraph **ppGraph) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGraph(struct IDirectMusicGraph *pGraph) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE hNotification, REFERENCE_TIME rtMinimum) override { return E_NOTIMPL; }
    // The real call returns S_OK for each message and S_FALSE once the queue is empty. This
    // failure ends a loop that runs while the result is S_OK before its first pass, so no
    // notifications arrive.
    HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG **ppNotificationPMsg) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID rguidNotificationType) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveNotificationType(REFGUID rguidNotificationType) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddPort(IDirectMusicPort *pPort) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemovePort(IDirectMusicPort *pPort) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AssignPChannelBlock(DWORD dwBlockNum, IDirectMusicPort *pPort, DWORD dwGroup) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AssignPChannel(DWORD dwPChannel, IDirectMusicPort *pPort, DWORD dwGroup, DWORD dwMChannel) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PChannelInfo(DWORD dwPChannel, IDirectMusicPort **ppPort, DWORD *pdwGroup, DWORD *pdwMChannel) override { return E_NOTIMPL; }
    // None of the four output pointers is written, so port, group and channel are not valid after
    // the call.
    HRESULT STDMETHODCALLTYPE DownloadInstrument(IDirectMusicInstrument *pInst, DWORD dwPChannel, IDirectMusicDownloadedInstrument **ppDownInst, DMUS_NOTERANGE *pNoteRanges, DWORD dwNumNoteRanges, IDirectMusicPort **ppPort, DWORD *pdwGroup, DWORD *pdwMChannel) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invalidate(MUSIC_TIME mtTime, DWORD dwFlags) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParam(REFGUID rguidType, DWORD dwGroupBits, DWORD dwIndex, MUSIC_TIME mtTime, MUSIC_TIME *pmtNext, void *pParam) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetParam(REFGUID rguidType, DWORD dwGroupBits, DWORD dwIndex, MUSIC_TIME mtTime, void *pParam) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGlobalParam(REFGUID rguidType, void *pParam, DWORD dwSize) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID rguidType, void *pParam, DWORD dwSize) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLatencyTime(REFERENCE_TIME *prtTime) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetQueueTime(REFERENCE_TIME *prtTime) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AdjustTime(REFERENCE_TIME rtAmount) override { return E_NOTIMPL; }
    // Reports failure even though there is nothing to shut down, which matters to code that checks
    // the result of its clean-up.
    HRESULT STDMETHODCALLTYPE CloseDown() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResolvedTime(REFERENCE_TIME rtTime, REFERENCE_TIME *prtResolved, DWORD dwTimeResolveFlags) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MIDIToMusic(BYTE bMIDIValue, DMUS_CHORD_KEY *pChord, BYTE bPlayMode, BYTE bChordLevel, WORD *pwMusicValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MusicToMIDI(WORD wMusicValue, DMUS_CHORD_KEY *pChord, BYTE bPlayMode, BYTE bChordLevel, BYTE *pbMIDIValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TimeToRhythm(MUSIC_TIME mtTime, DMUS_TIMESIGNATURE *pTimeSig, WORD *pwMeasure, BYTE *pbBeat, BYTE *pbGrid, short *pnOffset) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RhythmToTime(WORD wMeasure, BYTE bBeat, BYTE bGrid, short nOffset, DMUS_TIMESIGNATURE *pTimeSig, MUSIC_TIME *pmtTime) override { return E_NOTIMPL; }
    // Creates neither the DirectMusic nor the DirectSound object, so both output pointers keep
    // what the caller put there. An override that returns S_OK should fill those its caller goes
    // on to use.
    HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic **ppDirectMusic, IDirectSound **ppDirectSound, HWND hWnd, DWORD dwDefaultPathType, DWORD dwPChannelCount, DWORD dwFlags, DMUS_AUDIOPARAMS *pParams) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PlaySegmentEx(IUnknown *pSource, WCHAR *pwzSegmentName, IUnknown *pTransition, DWORD dwFlags, __int64 i64StartTime, IDirectMusicSegmentState **ppSegmentState, IUnknown *pFrom, IUnknown *pAudioPath) override { return E_NOTIMPL; }
    // Not linked to Stop: a test that watches for stops must override the variant its code uses,
    // or both.
    HRESULT STDMETHODCALLTYPE StopEx(IUnknown *pObjectToStop, __int64 i64StopTime, DWORD dwFlags) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClonePMsg(DMUS_PMSG *pSourcePMSG, DMUS_PMSG **ppCopyPMSG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateAudioPath(IUnknown *pSourceConfig, WINBOOL fActivate, IDirectMusicAudioPath **ppNewPath) override { return E_NOTIMPL; }
    // Creating a path does not make it available from GetDefaultAudioPath, since no path is
    // stored. A test that needs both calls to agree has to keep the path in its own class.
    HRESULT STDMETHODCALLTYPE CreateStandardAudioPath(DWORD dwType, DWORD dwPChannelCount, WINBOOL fActivate, IDirectMusicAudioPath **ppNewPath) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultAudioPath(IDirectMusicAudioPath *pAudioPath) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioPath(IDirectMusicAudioPath **ppAudioPath) override { return E_NOTIMPL; }
    // Does not fall back on GetParam, so an override of that method is not reached from here.
    HRESULT STDMETHODCALLTYPE GetParamEx(REFGUID rguidType, DWORD dwTrackID, DWORD dwGroupBits, DWORD dwIndex, MUSIC_TIME mtTime, MUSIC_TIME *pmtNext, void *pParam) override { return E_NOTIMPL; }
};

class NullDirectMusicSegment : public IDirectMusicSegment8 {
public:
    // Lets a derived test segment be deleted through this class, as in the two classes above.
    virtual ~NullDirectMusicSegment() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    // A segment released by the code under test stays alive, so the test can still inspect it
    // afterwards and must dispose of it itself.
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME *pmtLength) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLength(MUSIC_TIME mtLength) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRepeats(DWORD *pdwRepeats) override { return E_NOTIMPL; }
    // The count is dropped, so a later GetRepeats does not report it. A test that checks looping
    // records dwRepeats in an override.
    HRESULT STDMETHODCALLTYPE SetRepeats(DWORD dwRepeats) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultResolution(DWORD *pdwResolution) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultResolution(DWORD dwResolution) override { return E_NOTIMPL; }
    // Fails at dwIndex 0 as at any other index, so code that walks the tracks until a call fails
    // finds none.
    HRESULT STDMETHODCALLTYPE GetTrack(REFGUID rguidType, DWORD dwGroupBits, DWORD dwIndex, IDirectMusicTrack **ppTrack) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrackGroup(IDirectMusicTrack *pTrack, DWORD *pdwGroupBits) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InsertTrack(IDirectMusicTrack *pTrack, DWORD dwGroupBits) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveTrack(IDirectMusicTrack *pTrack) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitPlay(struct IDirectMusicSegmentState **ppSegState, struct IDirectMusicPerformance *pPerformance, DWORD dwFlags) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGraph(struct IDirectMusicGraph **ppGraph) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGraph(struct IDirectMusicGraph *pGraph) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID rguidNotificationType) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveNotificationType(REFGUID rguidNotificationType) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParam(REFGUID rguidType, DWORD dwGroupBits, DWORD dwIndex, MUSIC_TIME mtTime, MUSIC_TIME *pmtNext, void *pParam) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetParam(REFGUID rguidType, DWORD dwGroupBits, DWORD dwIndex, MUSIC_TIME mtTime, void *pParam) override { return E_NOTIMPL; }
    // Makes no copy and leaves *ppSegment untouched. An override must also decide who owns the
    // clone, because the inherited Release will not delete it.
    HRESULT STDMETHODCALLTYPE Clone(MUSIC_TIME mtStart, MUSIC_TIME mtEnd, IDirectMusicSegment **ppSegment) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStartPoint(MUSIC_TIME mtStart) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStartPoint(MUSIC_TIME *pmtStart) override { return E_NOTIMPL; }
    // Does not check that mtStart lies before mtEnd and keeps neither, so GetLoopPoints cannot
    // confirm them. An override that records them sees the raw arguments.
    HRESULT STDMETHODCALLTYPE SetLoopPoints(MUSIC_TIME mtStart, MUSIC_TIME mtEnd) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLoopPoints(MUSIC_TIME *pmtStart, MUSIC_TIME *pmtEnd) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPChannelsUsed(DWORD dwNumPChannels, DWORD *paPChannels) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTrackConfig(REFGUID rguidTrackClassID, DWORD dwGroupBits, DWORD dwIndex, DWORD dwFlagsOn, DWORD dwFlagsOff) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAudioPathConfig(IUnknown **ppAudioPathConfig) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compose(MUSIC_TIME mtTime, IDirectMusicSegment *pFromSegment, IDirectMusicSegment *pToSegment, IDirectMusicSegment **ppComposedSegment) override { return E_NOTIMPL; }
    // Fails, so code that treats a failed download as a failed load will not reach playback until
    // a test overrides this. Unload is separate and keeps failing unless overridden too.
    HRESULT STDMETHODCALLTYPE Download(IUnknown *pAudioPath) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unload(IUnknown *pAudioPath) override { return E_NOTIMPL; }
};

} // namespace dmusic_test

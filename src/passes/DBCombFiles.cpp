#include "passes/DBCombFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "passes/CombinedPart.h"
#include "passes/PassSupport.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {

const char* const Caption = "DBCombFiles::CombineFiles";

// A file is read into its part this much at a time, at least.
constexpr std::size_t ReadSize = CombinedPart::BlockSize / 2;

struct Part {
    int file;
    bool dropFirstColumn;   // the record's own identifier (of a child line, its family's)
};

// The part of a file by its layout, which says whether its first column goes.
template <ColumnLayout E>
constexpr Part PartOf() {
    static_assert(FileLayout<E>::CombinedDrop == 0 || FileLayout<E>::CombinedDrop == 1);
    return {FileLayout<E>::File, FileLayout<E>::CombinedDrop == 1};
}

const Part Parts[] = {
    PartOf<GeneralColumn>(),      PartOf<IndiColumn>(), PartOf<EventColumn>(), PartOf<CitationColumn>(),
    PartOf<RepoCitationColumn>(), PartOf<FamColumn>(),  PartOf<ChildColumn>(), PartOf<SourceColumn>(),
    PartOf<RepoColumn>(),         PartOf<NoteColumn>(),
};
constexpr int PartCount = int(sizeof Parts / sizeof Parts[0]);

// Opens a regular file of the run for reading, never through a link, and
// without the checks and reports of OpenRunFile: for a read whose failures
// are left to the reporting read that follows. nullptr when it cannot.
std::FILE* OpenQuietly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::FILE* f = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ClearNonBlocking(fd)) f = ::fdopen(fd, "r");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    GiveStreamBuffer(f, 1 << 16);
    return f;
}

}  // namespace

DBCombFiles::PartResult DBCombFiles::SendPart(int index, CombinedLineSink& sink, bool report, uint32_t& lines) {
    const Part& part = Parts[index];
    std::FILE* in = report ? OpenTempFile(ctx_, part.file, "r", Caption) : OpenQuietly(TempFilePath(ctx_, part.file));
    if (!in) return PartResult::Failed;
    CombinedPart sent(sink, part.dropFirstColumn);
    bool more = true;
    for (;;) {
        std::size_t room;
        char* at = sent.Space(ReadSize, room);
        const std::size_t n = fread_unlocked(at, 1, room, in);
        if (n == 0) break;
        if (!sent.Commit(n)) {
            more = false;
            break;
        }
    }
    // A read error is not the end of the file: stop combining here.
    const bool readError = more && std::ferror(in);
    if (report) {
        CloseTempFile(part.file);
    } else {
        CloseStream(in);
    }
    if (!more) return PartResult::Stopped;
    if (readError) {
        if (report) ReportFileError(Caption, TempFilePath(ctx_, part.file), FileErrorKind::Access);
        return PartResult::Failed;
    }
    if (!sent.Finish()) return PartResult::Stopped;
    lines = sent.Lines();
    return PartResult::Done;
}

DBCombFiles::PartResult DBCombFiles::MakePart(int index, const PartMaker& maker, CombinedLineSink& sink,
                                              uint32_t& lines) {
    CombinedPart made(sink, Parts[index].dropFirstColumn);
    // The maker reports its own failures.
    if (!maker.send(made) || !made.Finish()) return PartResult::Stopped;
    lines = made.Lines();
    return PartResult::Done;
}

void DBCombFiles::ReadNotesAhead(CombinedLineSink& sink) {
    uint32_t lines = 0;
    SendPart(PartCount - 1, sink, false, lines);
}

bool DBCombFiles::CombineFiles(CombinedLineSink& sink, const PartMaker* individuals) {
    ctx_.CombinedPartLines.clear();
    std::vector<uint32_t> partLines;
    PartResult result = PartResult::Done;
    for (int i = 0; i < PartCount && result == PartResult::Done; ++i) {
        const bool made = individuals && Parts[i].file == TmpIndividuals;
        uint32_t lines = 0;
        result = made ? MakePart(i, *individuals, sink, lines) : SendPart(i, sink, true, lines);
        if (result != PartResult::Done) break;
        partLines.push_back(lines);
        std::remove(TempFilePath(ctx_, Parts[i].file).c_str());
        if (made && individuals->after && !individuals->after()) result = PartResult::Stopped;
    }
    for (const Part& part : Parts) CloseTempFile(part.file);
    std::remove(TempFilePath(ctx_, TmpIndex).c_str());
    if (result == PartResult::Failed) ctx_.FatalFlag = 1;
    if (result != PartResult::Done) return false;
    ctx_.CombinedPartLines = partLines;
    return true;
}

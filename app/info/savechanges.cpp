#include "app/info/savechanges.h"

#include <atomic>
#include <filesystem>
#include <optional>

#include "app/info/exifinfo.h"
#include "app/info/iptcinfo.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/jpeg/jpeginject.h"
#include "imaging/metadata/tiff/tiffinject.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlxmpcounterparts.h"
#include "imaging/metadata/vlxmpedit.h"

namespace quillmark {

const char* const SSaveOtherFile =
    "The selected file is not the file whose information is shown. Nothing was saved: select the file "
    "again, make the changes and save.";

namespace {

using velbrin::TIOParamsVals;

// The digits of a number's text before its exponent are not all 0.
bool NonZeroMantissa(const std::string& Text) {
    for (const char C : Text) {
        if (C == 'e' || C == 'E') break;
        if (C >= '1' && C <= '9') return true;
    }
    return false;
}

const TEditorCell* FindCell(const std::vector<TEditorCell>& Cells, const std::string& Key) {
    for (const TEditorCell& C : Cells)
        if (C.Key == Key) return &C;
    return nullptr;
}

bool SameFile(const std::string& A, const std::string& B) {
    namespace fs = std::filesystem;
    return fs::path(A).lexically_normal() == fs::path(B).lexically_normal();
}

std::string Quoted(const std::string& FileName) { return "\"" + FileName + "\""; }

// ": " and the reason the I/O component gave for its last failure; empty when it gave none.
std::string ReasonOf(const velbrin::TVelbrinIO& IO) {
    const std::string Why = IO.AbortReason();
    return Why.empty() ? std::string() : ": " + Why;
}

// The message of a refused write: the data named, the library's reason (Fallback when it gave
// none) and that the file is as it was.
std::string RefusedMessage(const std::string& Data, const std::string& FileName, const velbrin::TProgressRec& Progress,
                           const std::string& Fallback) {
    return "The " + Data + " could not be written into " + Quoted(FileName) +
           (Progress.AbortReason.empty() ? Fallback : ": " + Progress.AbortReason) + ". The file was not changed.";
}

// Writes the changes of Record into the JPEG file through the library, replacing it once: the
// EXIF block when ExifChanged with the XMP counterparts of the EXIF edits, and the IPTC datasets
// when IptcChanged. The record's XMP_Info follows the packet written.
bool WriteJpeg(const std::string& FileName, const TIOParamsVals& Baseline, TIOParamsVals& Record, bool ExifChanged,
               bool IptcChanged, std::string& Error, std::string& Note) {
    std::atomic<bool> Aborted{false};
    velbrin::TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    velbrin::TVLJpegMetadataPart Refused = velbrin::TVLJpegMetadataPart::None;
    if (velbrin::VLJpegInjectMetadataFile(FileName, Baseline, Record, ExifChanged, IptcChanged, Progress, &Refused)) {
        Note = Progress.Warning;
        return true;
    }
    switch (Refused) {
        case velbrin::TVLJpegMetadataPart::XMP:
            Error = RefusedMessage("XMP data", FileName, Progress, " (the XMP packet would be too large)");
            break;
        case velbrin::TVLJpegMetadataPart::IPTC:
            Error = RefusedMessage("IPTC data", FileName, Progress,
                                   " (its JPEG structure is damaged, or the IPTC block would be too large)");
            break;
        default:
            Error = RefusedMessage("EXIF data", FileName, Progress,
                                   " (its JPEG structure is damaged, or the EXIF block would be too large)");
            break;
    }
    return false;
}

// Edits the TIFF file's shown page (Record.TIFF_ImageIndex) through the library: the EXIF fields
// where Record differs from Baseline, when IptcChanged its IPTC tag, and their XMP counterparts.
bool WriteTiff(const std::string& FileName, const TIOParamsVals& Baseline, TIOParamsVals& Record, bool IptcChanged,
               std::string& Error) {
    std::atomic<bool> Aborted{false};
    velbrin::TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    if (velbrin::VLTiffInjectMetadataFile(FileName, Record.TIFF_ImageIndex, Baseline, Record, IptcChanged, Progress))
        return true;
    Error = RefusedMessage("metadata", FileName, Progress, std::string());
    return false;
}

}  // namespace

void SplitIptcValues(const std::string& Text, std::vector<std::string>& List) {
    List.clear();
    std::string Piece;
    for (const char c : Text) {
        if (c == ';') {
            List.push_back(plat::Trim(Piece));
            Piece.clear();
        } else {
            Piece += c;
        }
    }
    if (!Piece.empty()) List.push_back(plat::Trim(Piece));
}

bool ApplyExifCells(TIOParamsVals& Record, const std::vector<TEditorCell>& ExifCells,
                    const plat::TFormatSettings& Settings, bool& Changed, std::string& Error) {
    Changed = false;
    const TInfoTab Shown = BuildExifInfo(Record, Settings);
    // Every changed cell is converted first, so that a bad one leaves the record as it was. The
    // library's field of the row's key says how its text is read and sets the record's field.
    struct TPending {
        const velbrin::TExifField* Field;
        size_t Part;
        velbrin::TExifValue Value;
    };
    std::vector<TPending> Pending;
    for (const TInfoRow& Row : Shown.Rows) {
        if (Row.ReadOnly) continue;
        size_t Part = 0;
        const velbrin::TExifField* Field = velbrin::VLFindExifField(Row.Name, &Part);
        const TEditorCell* Cell = FindCell(ExifCells, Row.Name);
        if (!Field || !Cell || Cell->Value == Row.Value) continue;
        TPending P{Field, Part, {Cell->Value, {}}};
        std::string Typed;  // the number's text as typed, for a refusal
        // Every refusal names the field.
        auto Refuse = [&](const std::string& Why) {
            Error = Row.Name + " cannot be saved: " + Why + ". Nothing was saved.";
            return false;
        };
        if (Field->Edit == velbrin::TExifEdit::Real) {
            double Real = 0;
            if (!plat::TryStrToFloat(Cell->Value, Real, Settings))
                return Refuse("'" + Cell->Value + "' is not a valid floating point value");
            // A number below what a double holds ("1e-400") converts to 0: it is not 0 all the same.
            if (Real == 0 && NonZeroMantissa(Cell->Value))
                return Refuse("'" + Cell->Value + "' is too close to 0 to be stored");
            P.Value = {{}, {Real}};
            Typed = plat::Trim(Cell->Value);
        } else if (Field->Edit == velbrin::TExifEdit::Integer) {
            // The code alone or, as the tab shows it, before " - " and its meaning.
            const size_t Dash = Cell->Value.find(" - ");
            const std::string Number = plat::Trim(Cell->Value.substr(0, Dash));
            int32_t Integer = 0;
            if (!plat::TryStrToInt(Number, Integer)) return Refuse("'" + Number + "' is not a valid integer value");
            P.Value = {{}, {double(Integer)}};
            Typed = Number;
        }
        // A number its entry cannot hold (or not closely enough) is refused, never changed to fit.
        if (!P.Value.Numbers.empty() && !velbrin::VLExifValueAbsent(*Field, P.Value)) {
            if (const std::string Why = velbrin::VLExifValueUnstorable(*Field, P.Value, 0, 1.0, Typed); !Why.empty())
                return Refuse(Why);
        }
        Pending.push_back(std::move(P));
    }
    for (const TPending& P : Pending) velbrin::VLSetExifFieldPart(*P.Field, P.Part, Record, P.Value);
    Changed = !Pending.empty();
    return true;
}

bool ApplyIptcCells(TIOParamsVals& Record, const std::vector<TEditorCell>& IptcCells) {
    const TInfoTab Shown = BuildIptcInfo(Record);
    std::vector<std::optional<std::vector<std::string>>> NewPieces(IptcFieldTable.size());
    bool Any = false;
    for (size_t k = 0; k < IptcFieldTable.size() && k < IptcCells.size(); ++k) {
        if (IptcCells[k].Value == Shown.Rows[k].Value) continue;
        // Only a dataset that may repeat is split: any other keeps the whole text as its one value.
        std::vector<std::string> Pieces;
        if (IptcFieldTable[k].Repeatable)
            SplitIptcValues(IptcCells[k].Value, Pieces);
        else
            Pieces = {plat::Trim(IptcCells[k].Value)};
        std::erase_if(Pieces, [](const std::string& S) { return S.empty(); });
        NewPieces[k] = std::move(Pieces);
        Any = true;
    }
    if (!Any) return false;

    auto RowOf = [](int32_t Record, int32_t DataSet) -> int {
        for (size_t k = 0; k < IptcFieldTable.size(); ++k)
            if (IptcFieldTable[k].RecordNumber == Record && IptcFieldTable[k].DataSet == DataSet) return int(k);
        return -1;
    };
    velbrin::TVLIPTCInfoList& List = *Record.IPTC_Info;
    velbrin::TVLIPTCInfoList Rebuilt;
    std::vector<bool> Placed(IptcFieldTable.size(), false);
    auto Place = [&](size_t k) {
        for (const std::string& S : *NewPieces[k])
            Rebuilt.AddStringItem(IptcFieldTable[k].RecordNumber, IptcFieldTable[k].DataSet, S);
        Placed[k] = true;
    };
    // Rows that had no dataset go after the application record's last dataset.
    int32_t AfterRecord2 = -1;
    for (int32_t i = 0; i < List.GetCount(); ++i)
        if (List.GetRecordNumber(i) <= 2) AfterRecord2 = i;
    auto PlaceNewRows = [&] {
        for (size_t k = 0; k < NewPieces.size(); ++k)
            if (NewPieces[k] && !Placed[k]) Place(k);
    };
    if (AfterRecord2 < 0) PlaceNewRows();
    for (int32_t i = 0; i < List.GetCount(); ++i) {
        const int Row = RowOf(List.GetRecordNumber(i), List.GetDataSet(i));
        if (Row >= 0 && NewPieces[size_t(Row)]) {
            if (!Placed[size_t(Row)]) Place(size_t(Row));
        } else {
            const std::string Data = List.GetStrings(i);
            Rebuilt.AddBufferItem(List.GetRecordNumber(i), List.GetDataSet(i), Data.data(), int32_t(Data.size()));
        }
        if (i == AfterRecord2) PlaceNewRows();
    }
    List.Assign(&Rebuilt);
    List.Modified = true;
    return true;
}

TSaveResult SaveChanges(velbrin::TVelbrinIO& IO, const std::string& TargetFile, const std::string& ShownFile,
                        const std::vector<TEditorCell>& ExifCells, const std::vector<TEditorCell>& IptcCells,
                        const plat::TFormatSettings& Settings) {
    TSaveResult R;
    auto Fail = [&R](std::string Message) {
        R.Status = TSaveStatus::Failed;
        R.Message = std::move(Message);
        R.ExifWritten = R.IptcWritten = false;
        return R;
    };
    if (TargetFile.empty() || ShownFile.empty() || !SameFile(TargetFile, ShownFile)) {
        R.Status = TSaveStatus::Refused;
        R.Message = SSaveOtherFile;
        return R;
    }

    // The cells apply to what the file holds now, not to a record read earlier.
    IO.ParamsFromFile(TargetFile);
    TIOParamsVals& Record = IO.Params();
    if (Record.FileType == 0 || IO.AbortRequested)
        return Fail("The file " + Quoted(TargetFile) + " could not be read" + ReasonOf(IO) + ". Nothing was saved.");
    TIOParamsVals Baseline(nullptr);
    Baseline.Assign(Record);

    bool ExifChanged = false;
    std::string Error;
    // A record without EXIF data has no Exif rows to apply.
    if (Record.EXIF_HasEXIF && !ApplyExifCells(Record, ExifCells, Settings, ExifChanged, Error)) return Fail(Error);
    const bool IptcChanged = ApplyIptcCells(Record, IptcCells);
    if (!ExifChanged && !IptcChanged) return R;

    const int32_t Type = Record.FileType;
    if (Type != velbrin::VLFileTypeJPEG && Type != velbrin::VLFileTypeTIFF)
        return Fail("Only JPEG and TIFF files can be saved. " + Quoted(TargetFile) + " was not changed.");
    std::string LibraryNote;  // what the JPEG injection left as it was
    try {
        const bool Written = Type == velbrin::VLFileTypeJPEG
                                 ? WriteJpeg(TargetFile, Baseline, Record, ExifChanged, IptcChanged, Error, LibraryNote)
                                 : WriteTiff(TargetFile, Baseline, Record, IptcChanged, Error);
        if (!Written) {
            Record.XMP_Info = Baseline.XMP_Info;
            return Fail(Error);
        }
    } catch (const std::exception& E) {
        Record.XMP_Info = Baseline.XMP_Info;
        return Fail("The file " + Quoted(TargetFile) + " could not be written: " + E.what() +
                    ". The file was not changed.");
    }
    R.Status = TSaveStatus::Saved;
    R.ExifWritten = ExifChanged;
    R.IptcWritten = IptcChanged;
    if (!Baseline.XMP_Info.empty() && !velbrin::VLXMPCounterpartEdits(Baseline, Record).empty())
        R.Note = velbrin::VLXMPPacketLeftNote(Baseline.XMP_Info);
    if (R.Note.empty()) R.Note = LibraryNote;
    return R;
}

}  // namespace quillmark

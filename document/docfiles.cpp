// Loading, inserting and saving by extension; the parameter and preview side
// files. Every reader builds the new panel program first and touches the
// document only once the file has been read, so a failed load leaves the
// document and its undo list as they were.

#include <typeinfo>

#include "document/docfiles.h"

#include "document/docformats.h"
#include "document/doceval.h"
#include "document/docinternal.h"
#include "document/emfwriter.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/hourglass.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/realwrld.h"
#include "foundation/filereader.h"
#include "items/itemregistry.h"
#include "items/lbcipher.h"
#include "items/streamer.h"
#include "items/typeitem.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {

// Chooses a reader or writer by the file's extension, compared in capitals and without its dot, so
// "part.ldf" is handled as "LDF". Readers hand over detached items or a whole TItemPlatte; a load
// then clears the document and installs them, while an insert moves the elements into the present
// program, optionally inside a new group. The native reader, the DXF reader and the KRV reader
// make their changes under update, undo and batch guards, which close before automatic generation
// is checked. The side files with parameters and a picture take their names from the native file
// being saved.
std::string ExtOf(const std::string& name) {
    std::string e = ExtractFileExt(name);
    if (!e.empty()) e.erase(0, 1);
    return UpperCase(e);
}

[[noreturn]] void UnknownFileType() { throw EDocumentError(GetString("unknown_filetype")); }

[[noreturn]] void FileNotFound(const std::string& name) {
    throw EDocumentError(FileNotFoundText(name));
}

// Raised when no reader or writer for the format is plugged in, as opposed to an extension nobody
// knows.
[[noreturn]] void NotAvailable(const char* format) {
    throw EDocumentError(GetString("format_not_available") + ": " + format);
}

// The name with its extension replaced; a name whose extension is written in
// small letters gets the new one in small letters too (names are case-sensitive here).
std::string WithExtension(const std::string& name, const std::string& ext) {
    const std::string old = ExtractFileExt(name);
    // The extension already fits, so the name keeps its own spelling.
    if (SameFileName(old, "." + ext)) return name;
    // The test against capitals keeps an extension without letters from counting as small: for
    // "PRM", "a.ldf" becomes "a.prm", but "A.LDF" and "a.123" get ".PRM".
    const bool lower = !old.empty() && LowerCase(old) == old && UpperCase(old) != old;
    return ChangeFileExt(name, "." + (lower ? LowerCase(ext) : ext));
}

std::string ExistingFile(const std::string& name) {
    // The resolved path is what gets opened, while the message shows the name as the caller gave
    // it.
    const std::string f = ResolvePath(name);
    if (FileMissing(f)) FileNotFound(name);  // a folder or a FIFO there is named by its reader
    return f;
}

// A panel position text reduced to a file name: letters, digits, "-" and "_".
std::string SafeFileStem(const std::string& text) {
    // Works byte by byte, so "12/A 3" becomes "12_A_3" and a letter of two bytes becomes two "_".
    // Dots and separators are replaced as well, which keeps the result a single path component. An
    // empty text gives an empty stem, and the caller has to supply another.
    std::string out;
    for (unsigned char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += ok ? static_cast<char>(c) : '_';
        // Cuts the stem at 64 characters; texts that differ only behind that give the same one.
        if (out.size() >= 64) break;
    }
    return out;
}

// A panel file that does not read is refused with its name and, in the
// operator's words, what is wrong with it; the reader's own message, which
// names classes, ids and source lines, goes to the error log.
[[noreturn]] void RefusePanelFile(const std::string& name, const std::string& file, const std::exception& e) {
    WriteExceptLog(WithFileName(name, e.what()));
    // by the kind of the reader's fault, never by its words
    std::string said;
    // Asked before the exception's kind, since an empty file can trip the reader in more than one
    // way and "empty" is the clearer message.
    if (const TFileFacts f = FileFactsOf(file); f.Regular && f.Size == 0) {
        said = FileEmptyText(name);
    } else {
        // The order runs from the container to its content. The casts accept derived exceptions
        // too, but a read error must be exactly EReadError to mean a file cut short; its
        // descendants fall through to the text about bad values.
        std::string reason;
        if (dynamic_cast<const ECipherException*>(&e) || dynamic_cast<const EContainerFormat*>(&e))
            reason = GetStringOr("panel_file_wrong_format", "it is not in the format of a panel file");
        else if (dynamic_cast<const EInvalidItemType*>(&e))
            reason = GetStringOr("panel_file_unknown_item", "it holds an item of an unknown kind");
        else if (typeid(e) == typeid(EReadError))
            reason = GetStringOr("panel_file_cut_short", "it ends before its content is complete");
        else
            reason = GetStringOr("panel_file_bad_value", "it holds values no panel program has");
        said = FormatStringOr("file_%s_not_panel_file_%s", "The file %s is not a panel file or is damaged: %s",
                              {name, reason});
    }
    // refused for its content as for its bytes: no writer writes over it in this session
    RefuseFileContent(file, said);
    throw EDocumentError(said);
}

}  // namespace

// --- dispatch -------------------------------------------------------------------------------

bool TDocFiles::CanPreview(const std::string& fileName) {
    const std::string e = ExtOf(fileName);
    return e == "LDF" || e == "DXF";
}

void TDocFiles::LoadFromFile(const std::string& fileName) {
    if (fileName.empty()) return;
    // Read before the file itself, so that the globals and functions are in place when the loaded
    // items' formulas are evaluated.
    doc_.Formulas().LoadScriptFiles();
    const std::string e = ExtOf(fileName);
    // Stays 0 for KRV and 2DL, which leave the remembered file filter alone.
    int32_t filter = 0;
    if (e == "LDF") {
        LoadLDFFile(fileName, false, false);
        filter = 1;
    } else if (e == "DXF") {
        LoadDXFFile(fileName, false, false);
        filter = 2;
    } else if (e == "HKN") {
        if (!ImportHKN(fileName, false)) return;  // the user chose nothing: the document stays
        filter = 3;
    } else if (e == "KRV" || e == "2DL") {
        LoadKRVFile(fileName, false, false);
    } else {
        UnknownFileType();  // FLA, CNC and CSV load nothing: they are not supported either
    }
    if (filter) SystemRec.LastFilter = filter;
    // The undo records belong to the program that was just replaced. A reader that raises never
    // gets here, so the old records stay with the old program.
    doc_.UndoReset();
    doc_.StructureChanged();
}

void TDocFiles::InsertFromFile(const std::string& fileName, bool group) {
    if (fileName.empty()) return;
    const std::string e = ExtOf(fileName);
    if (e == "LDF") {
        LoadLDFFile(fileName, true, group);
        SystemRec.LastFilter = 1;
    } else if (e == "DXF") {
        LoadDXFFile(fileName, true, group);
        SystemRec.LastFilter = 2;
    } else if (e == "HKN") {
        // HKN elements go straight into the panel program; the group argument has no effect for
        // them.
        if (ImportHKN(fileName, true)) SystemRec.LastFilter = 3;
    } else if (e == "KRV") {
        // A KRV file is put into a group of its own whatever the caller asked. 2DL can be loaded
        // but not inserted.
        LoadKRVFile(fileName, true, true);
    } else {
        UnknownFileType();
    }
    doc_.StructureChanged();
}

// Only LDF and DXF can be written; the other extensions are refused before any file is touched.
void TDocFiles::SaveToFile(const std::string& fileName) {
    if (fileName.empty()) return;
    const std::string e = ExtOf(fileName);
    if (e == "LDF") {
        SaveLDFFile(fileName);
        SystemRec.LastFilter = 1;
    } else if (e == "DXF") {
        SaveDxfFile(fileName);
        SystemRec.LastFilter = 2;
    } else {
        UnknownFileType();
    }
}

// --- moving a loaded program in -----------------------------------------------------------------

void TDocFiles::MoveElementsInto(TItemPlatte& from, TItemBase* group, bool undoRecords) {
    // Without a group the panel program itself is the target, which works because it is a group
    // too.
    auto* target = group ? static_cast<TItemGruppe*>(group) : static_cast<TItemGruppe*>(doc_.ItemPlatte());
    // Takes the first item again each time, since every pass shortens the source list; an index
    // would skip items. Each item leaves the source before the target takes it, so it never sits
    // in both.
    while (TItemBase* item = from.Items()->First()) {
        from.Items()->DeleteItem(item);
        target->AddElement(item);
        // Recorded after the move, when the item is in its new place.
        if (undoRecords) doc_.UndoAdd(item);
    }
}

void TDocFiles::InstallLoadedPanel(std::unique_ptr<TItemPlatte> platte) {
    doc_.SetItemPlatte(std::move(platte));
    doc_.PanelChanged();
}

TItemBase* TDocFiles::AddInsertGroup() {
    // Handed to the document at once; callers use the returned pointer only to fill the group and
    // must not delete it.
    auto* g = new TItemGruppe(nullptr);
    doc_.AddItem(g);
    return g;
}

// --- native files ---------------------------------------------------------------------------

void TDocFiles::LoadLDFFile(const std::string& fileName, bool insert, bool group) {
    // Two names are kept: this one for messages, the resolved one for reading and for the
    // document's current file.
    const std::string name = DefaultExtension(fileName, "LDF");
    const std::string file = ExistingFile(name);
    THourGlass busy;
    // The items are held here until the last one has been read, and if a later one fails those
    // already read are freed with the vector.
    std::vector<std::unique_ptr<TItemBase>> items;
    try {
        TStreamer container;
        container.OpenFile(file);
        while (!container.EndOfFile())
            if (std::unique_ptr<TItemBase> item = container.ReadItem(nullptr)) items.push_back(std::move(item));
    } catch (const EFOpenError&) {
        throw;  // cannot be opened, or too large: that message names the file already
    } catch (const Exception& e) {
        RefusePanelFile(name, file, e);
    }
    AcceptFileContent(file);  // read soundly: what it holds is what the document holds
    {
        // The guards live in a block of their own, so they have closed before the generation check
        // at the end.
        TSelkDoc::TUpdateGuard update(doc_);
        TSelkDoc::TUndoGuard undo(doc_);
        TSelkDoc::TBatchGuard batch(doc_, !insert);
        // Null means the items go directly into the document, which is the case for a load and for
        // an insert without a group.
        TItemBase* target = insert && group ? AddInsertGroup() : nullptr;
        if (!insert) doc_.ClearData();
        for (std::unique_ptr<TItemBase>& item : items) {
            if (dynamic_cast<TItemPlatte*>(item.get())) {
                std::unique_ptr<TItemPlatte> p(static_cast<TItemPlatte*>(item.release()));
                if (!insert) {
                    InstallLoadedPanel(std::move(p));
                } else {
                    // The inserted program's shell is not kept: its parameters and comment are
                    // merged into the document's, its elements move over, and the emptied shell is
                    // destroyed before the display is recalculated.
                    AddParams(p->Params);
                    AddComment(p->Comment);
                    MoveElementsInto(*p, target, true);
                    p.reset();
                    doc_.RecalcDisplay();
                    doc_.SetModified(true);
                }
                continue;
            }
            // A panel item standing alone in the file is dropped on an insert, because the
            // document keeps its own panel.
            if (insert && std::string(item->ClassName()) == TItemPanel::StaticClassName()) continue;
            // A loose group brings parameters its items' formulas may name, so they are merged
            // before the item is told of its change and added.
            if (auto* g = dynamic_cast<TItemGruppe*>(item.get())) AddParams(g->Params);
            item->Notify();
            if (target)
                static_cast<TItemGruppe*>(target)->AddElement(item.release());
            else
                doc_.AddItem(item.release());
        }
        if (!insert) {
            aktFile_ = file;
            doc_.SetModified(false);
        }
    }
    // Repeated once the guards have closed, so that the flag ends up false whatever their closing
    // does.
    if (!insert) doc_.SetModified(false);
    doc_.Nc().CheckAutoGenerate();
}

void TDocFiles::SaveLDFFile(const std::string& fileName) {
    THourGlass busy;
    // Saving always writes the native format under an LDF name: "part.DXF" becomes "part.LDF".
    const std::string name = WithExtension(fileName, "LDF");
    const std::string file = ResolvePath(name);
    TStreamer container;
    container.CreateFile(file);
    container.WriteItem(doc_.ItemPlatte());
    container.CloseFile();
    // The side files get the path just written, so they land beside it with only the extension
    // changed.
    if (SystemRec.AutoCreatePRM) SavePRMFile(file);
    if (SystemRec.AutoCreateEMF) SaveEMFFile(file);
    // Reached only when all the writing has succeeded; an exception before this leaves the
    // document marked as modified and its file name unchanged.
    aktFile_ = file;
    doc_.Nc().SetNcInvalid(true);
    doc_.SetModified(false);
}

// --- exchange formats ---------------------------------------------------------------------

void TDocFiles::LoadDXFFile(const std::string& fileName, bool insert, bool group) {
    const std::string file = ExistingFile(fileName);
    TPanelReader loader = DxfPanelLoader(FDxfType);
    // Tested before the missing loader, so a wrong setting is reported with its number and not as
    // a format that is unavailable.
    if (FDxfType != 0 && FDxfType != 1) throw EDocumentError(GetString("unknown_dxf_type") + ": " + IntToStr(FDxfType));
    if (!loader) NotAvailable("DXF");
    THourGlass busy;
    std::unique_ptr<TItemPlatte> platte = loader(file);
    // A reader that gives no panel leaves the document as it was, because nothing has been cleared
    // yet.
    if (!platte) return;
    {
        TSelkDoc::TUpdateGuard update(doc_);
        TSelkDoc::TUndoGuard undo(doc_);
        TSelkDoc::TBatchGuard batch(doc_, false);
        TItemBase* target = nullptr;
        if (!insert)
            doc_.ClearData();
        else if (group) target = AddInsertGroup();
        // Sent while the program is still whole; afterwards an insert takes its elements out.
        platte->Notify();
        if (insert) {
            MoveElementsInto(*platte, target, false);
            platte.reset();
        } else {
            doc_.SetItemPlatte(std::move(platte));
            aktFile_ = file;
            doc_.SetModified(false);
        }
        doc_.Nc().SetAddBatch(false);
        doc_.PanelChanged();
    }
    doc_.Nc().CheckAutoGenerate();
}

void TDocFiles::SaveDxfFile(const std::string& fileName) {
    TPanelWriter writer = DxfExporter();
    if (!writer) NotAvailable("DXF");
    // The path keeps the extension the caller wrote, unlike the native save.
    writer(*doc_.ItemPlatte(), ResolvePath(fileName));
}

bool TDocFiles::ImportHKN(const std::string& fileName, bool insert) {
    // The shared pointer keeps the importer alive during the import, even if another becomes the
    // current one meanwhile.
    std::shared_ptr<IImporter> importer = CurrentImporter();
    // The dummy stands for no importer at all, so it is reported as an unavailable format.
    if (dynamic_cast<TDummyImporter*>(importer.get())) NotAvailable("HKN");
    std::string name = fileName;
    std::unique_ptr<TItemPlatte> platte = importer->Import(name);
    if (!platte) return false;
    // Started only after Import has returned, so no busy cursor shows while the user is choosing.
    THourGlass busy;
    TSelkDoc::TUpdateGuard update(doc_);
    if (insert) {
        MoveElementsInto(*platte, nullptr, false);
        platte.reset();
        doc_.RecalcDisplay();
        return true;
    }
    doc_.ClearData();
    // Names the native file a later save will use, and must be read before the program is handed
    // to the document. For "/jobs/k 7.hkn" and the position "12/3" the result is
    // "/jobs/k_7/12_3.LDF"; with an empty position the panel's number takes its place.
    std::string stem = SafeFileStem(platte->PosNr);
    if (stem.empty()) stem = IntToStr(platte->Nr);
    const std::string hkn = ResolvePath(name);
    const std::string folder = ExtractFilePath(hkn) + SafeFileStem(ChangeFileExt(ExtractFileName(hkn), ""));
    MakeFolders(folder);  // an LDF name without its folder is still a name
    doc_.SetItemPlatte(std::move(platte));
    doc_.PanelChanged();
    // Only the name is set; no LDF file is written here.
    aktFile_ = IncludeTrailingPathDelimiter(folder) + stem + ".LDF";
    return true;
}

void TDocFiles::LoadHKNFile(const std::string& fileName, bool insert) { ImportHKN(fileName, insert); }

void TDocFiles::LoadKRVFile(const std::string& fileName, bool insert, bool group) {
    const std::string file = ExistingFile(fileName);
    TPanelReader importer = KrvImporter();
    if (!importer) NotAvailable("KRV");
    THourGlass busy;
    std::unique_ptr<TItemPlatte> platte = importer(file);
    // No panel means no change: this return comes before the guards and ClearData.
    if (!platte) return;
    {
        TSelkDoc::TUpdateGuard update(doc_);
        TSelkDoc::TUndoGuard undo(doc_);
        TSelkDoc::TBatchGuard batch(doc_, !insert);
        TItemBase* target = insert && group ? AddInsertGroup() : nullptr;
        if (!insert) doc_.ClearData();
        if (insert) {
            // The parameters go in before the elements that may refer to them.
            AddParams(platte->Params);
            MoveElementsInto(*platte, target, true);
            platte.reset();
            doc_.RecalcDisplay();
            doc_.SetModified(true);
        } else {
            InstallLoadedPanel(std::move(platte));
            aktFile_ = file;
            doc_.SetModified(false);
        }
    }
    if (!insert) doc_.SetModified(false);
    doc_.Nc().CheckAutoGenerate();
}

// These three formats refuse every call with the message for an unknown file type.
void TDocFiles::LoadPCDFile(const std::string&, bool, bool) { UnknownFileType(); }
void TDocFiles::LoadCNCFile(const std::string&, bool, bool) { UnknownFileType(); }
void TDocFiles::LoadCSVFile(const std::string&, bool, bool) { UnknownFileType(); }

// --- parameters and comments --------------------------------------------------------------------

void TDocFiles::AddParams(const TStringList& lines) {
    TStringList* params = doc_.Params();
    if (!params) return;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string name = lines.Names(i);
        if (name.empty()) continue;
        // The document's own value wins. With "A=10" present, inserting "A=20" and "B=5" leaves A
        // at 10 and adds B; a name whose value is empty is filled in.
        if (params->Values(name).empty()) params->SetValue(name, lines.ValueFromIndex(i));
    }
}

void TDocFiles::AddComment(const TStringList& lines) {
    TItemPlatte* platte = doc_.ItemPlatte();
    if (!platte) return;
    const std::string text = lines.Text();
    // The comment is compared as one block, so inserting the same file twice adds it once. An
    // empty comment is found in any text and adds nothing.
    if (platte->Comment.Text().find(text) != std::string::npos) return;
    platte->Comment.AddStrings(lines);
}

// --- side files -----------------------------------------------------------------------------

void TDocFiles::SavePRMFile(const std::string& fileName) {
    const TItemPlatte* platte = doc_.ItemPlatte();
    TStringList lines;
    // Both section heads are written even without a panel program, so the file keeps its form.
    lines.Add("[COMMENT]");
    if (platte) lines.AddStrings(platte->Comment);
    lines.Add("");
    lines.Add("[PARAMS]");
    if (platte) lines.AddStrings(platte->Params);
    lines.SaveToFile(ResolvePath(WithExtension(fileName, "PRM")));
}

void TDocFiles::SaveEMFFile(const std::string& fileName) {
    constexpr int32_t kWidth = 640, kHeight = 480;
    TEmfWriter emf(kWidth, kHeight, "Korvane " + VersionText, fileName);
    {
        // The block ends the canvas before the writer's bytes are fetched, so the drawing is
        // finished by then.
        TCanvas canvas(&emf);
        canvas.Brush.Color = Colors.BackGround;
        canvas.Brush.Style = bsSolid;
        canvas.FillRect(0, 0, kWidth, kHeight);
        canvas.Brush.Style = bsClear;
        TRealWorld view;
        view.MirrorY = true;
        view.SetCanvas(&canvas);
        view.SetScreenSize(kWidth, kHeight);
        // The offset and full rectangle come from the document's view, but its zoom does not: the
        // picture shows the whole extent, fitted into 640 by 480.
        const TRealWorld& shown = *doc_.RealWorld();
        view.SetOffset(shown.Offset);
        try {
            view.SetFullRect(shown.FullRect);
            view.ZoomFull();
        } catch (const ERealWorldError&) {
            // an empty view rectangle: the picture keeps only its background
        }
        if (TItemPlatte* platte = doc_.ItemPlatte()) platte->Draw(TDrawTarget(&view));
        // The view lets go of the canvas while it still exists.
        view.SetCanvas(nullptr);
    }
    // The picture is complete in memory before the file is touched, and the atomic write keeps a
    // failure from leaving half a file.
    WriteFileAtomic(ResolvePath(WithExtension(fileName, "EMF")), emf.Bytes());
}

}  // namespace kv

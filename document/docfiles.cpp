// Loading, inserting and saving by extension; the parameter and preview side
// files. Every reader builds the new panel program first and touches the
// document only once the file has been read, so a failed load leaves the
// document and its undo list as they were.

#include <typeinfo>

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

std::string ExtOf(const std::string& name) {
    std::string e = ExtractFileExt(name);
    if (!e.empty()) e.erase(0, 1);
    return UpperCase(e);
}

[[noreturn]] void UnknownFileType() { throw EDocumentError(GetString("unknown_filetype")); }

[[noreturn]] void FileNotFound(const std::string& name) {
    throw EDocumentError(FileNotFoundText(name));
}

[[noreturn]] void NotAvailable(const char* format) {
    throw EDocumentError(GetString("format_not_available") + ": " + format);
}

// The name with its extension replaced; a name whose extension is written in
// small letters gets the new one in small letters too (names are case-sensitive here).
std::string WithExtension(const std::string& name, const std::string& ext) {
    const std::string old = ExtractFileExt(name);
    if (SameFileName(old, "." + ext)) return name;
    const bool lower = !old.empty() && LowerCase(old) == old && UpperCase(old) != old;
    return ChangeFileExt(name, "." + (lower ? LowerCase(ext) : ext));
}

std::string ExistingFile(const std::string& name) {
    const std::string f = ResolvePath(name);
    if (FileMissing(f)) FileNotFound(name);  // a folder or a FIFO there is named by its reader
    return f;
}

// A panel position text reduced to a file name: letters, digits, "-" and "_".
std::string SafeFileStem(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += ok ? static_cast<char>(c) : '_';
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
    if (const TFileFacts f = FileFactsOf(file); f.Regular && f.Size == 0) {
        said = FileEmptyText(name);
    } else {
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

bool TSelkDoc::CanPreview(const std::string& fileName) {
    const std::string e = ExtOf(fileName);
    return e == "LDF" || e == "DXF";
}

void TSelkDoc::LoadFromFile(const std::string& fileName) {
    if (fileName.empty()) return;
    formulas_->LoadScriptFiles();
    const std::string e = ExtOf(fileName);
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
    UndoReset();
    StructureChanged();
}

void TSelkDoc::InsertFromFile(const std::string& fileName, bool group) {
    if (fileName.empty()) return;
    const std::string e = ExtOf(fileName);
    if (e == "LDF") {
        LoadLDFFile(fileName, true, group);
        SystemRec.LastFilter = 1;
    } else if (e == "DXF") {
        LoadDXFFile(fileName, true, group);
        SystemRec.LastFilter = 2;
    } else if (e == "HKN") {
        if (ImportHKN(fileName, true)) SystemRec.LastFilter = 3;
    } else if (e == "KRV") {
        LoadKRVFile(fileName, true, true);
    } else {
        UnknownFileType();
    }
    StructureChanged();
}

void TSelkDoc::SaveToFile(const std::string& fileName) {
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

void TSelkDoc::MoveElementsInto(TItemPlatte& from, TItemBase* group, bool undoRecords) {
    auto* target = group ? static_cast<TItemGruppe*>(group) : static_cast<TItemGruppe*>(itemPlatte_.get());
    while (TItemBase* item = from.Items()->First()) {
        from.Items()->DeleteItem(item);
        target->AddElement(item);
        if (undoRecords) UndoAdd(item);
    }
}

void TSelkDoc::InstallLoadedPanel(std::unique_ptr<TItemPlatte> platte) {
    SetItemPlatte(std::move(platte));
    PanelChanged();
}

TItemBase* TSelkDoc::AddInsertGroup() {
    auto* g = new TItemGruppe(nullptr);
    AddItem(g);
    return g;
}

// --- native files ---------------------------------------------------------------------------

void TSelkDoc::LoadLDFFile(const std::string& fileName, bool insert, bool group) {
    const std::string name = DefaultExtension(fileName, "LDF");
    const std::string file = ExistingFile(name);
    THourGlass busy;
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
        TUpdateGuard update(*this);
        TUndoGuard undo(*this);
        TBatchGuard batch(*this, !insert);
        TItemBase* target = insert && group ? AddInsertGroup() : nullptr;
        if (!insert) ClearData();
        for (std::unique_ptr<TItemBase>& item : items) {
            if (dynamic_cast<TItemPlatte*>(item.get())) {
                std::unique_ptr<TItemPlatte> p(static_cast<TItemPlatte*>(item.release()));
                if (!insert) {
                    InstallLoadedPanel(std::move(p));
                } else {
                    AddParams(p->Params);
                    AddComment(p->Comment);
                    MoveElementsInto(*p, target, true);
                    p.reset();
                    RecalcDisplay();
                    SetModified(true);
                }
                continue;
            }
            if (insert && std::string(item->ClassName()) == TItemPanel::StaticClassName()) continue;
            if (auto* g = dynamic_cast<TItemGruppe*>(item.get())) AddParams(g->Params);
            item->Notify();
            if (target)
                static_cast<TItemGruppe*>(target)->AddElement(item.release());
            else
                AddItem(item.release());
        }
        if (!insert) {
            aktFile_ = file;
            modified_ = false;
        }
    }
    addBatch_ = false;
    if (!insert) modified_ = false;
    CheckAutoGenerate();
}

void TSelkDoc::SaveLDFFile(const std::string& fileName) {
    THourGlass busy;
    const std::string name = WithExtension(fileName, "LDF");
    const std::string file = ResolvePath(name);
    TStreamer container;
    container.CreateFile(file);
    container.WriteItem(itemPlatte_.get());
    container.CloseFile();
    if (SystemRec.AutoCreatePRM) SavePRMFile(file);
    if (SystemRec.AutoCreateEMF) SaveEMFFile(file);
    aktFile_ = file;
    SetNcInvalid(true);
    SetModified(false);
}

// --- exchange formats ---------------------------------------------------------------------

void TSelkDoc::LoadDXFFile(const std::string& fileName, bool insert, bool group) {
    const std::string file = ExistingFile(fileName);
    TPanelReader loader = DxfPanelLoader(FDxfType);
    if (FDxfType != 0 && FDxfType != 1) throw EDocumentError(GetString("unknown_dxf_type") + ": " + IntToStr(FDxfType));
    if (!loader) NotAvailable("DXF");
    THourGlass busy;
    std::unique_ptr<TItemPlatte> platte = loader(file);
    if (!platte) return;
    {
        TUpdateGuard update(*this);
        TUndoGuard undo(*this);
        TBatchGuard batch(*this, false);
        TItemBase* target = nullptr;
        if (!insert) ClearData();
        else if (group) target = AddInsertGroup();
        platte->Notify();
        if (insert) {
            MoveElementsInto(*platte, target, false);
            platte.reset();
        } else {
            SetItemPlatte(std::move(platte));
            aktFile_ = file;
            modified_ = false;
        }
        addBatch_ = false;
        PanelChanged();
    }
    CheckAutoGenerate();
}

void TSelkDoc::SaveDxfFile(const std::string& fileName) {
    TPanelWriter writer = DxfExporter();
    if (!writer) NotAvailable("DXF");
    writer(*itemPlatte_, ResolvePath(fileName));
}

bool TSelkDoc::ImportHKN(const std::string& fileName, bool insert) {
    std::shared_ptr<IImporter> importer = CurrentImporter();
    if (dynamic_cast<TDummyImporter*>(importer.get())) NotAvailable("HKN");
    std::string name = fileName;
    std::unique_ptr<TItemPlatte> platte = importer->Import(name);
    if (!platte) return false;
    THourGlass busy;
    TUpdateGuard update(*this);
    if (insert) {
        MoveElementsInto(*platte, nullptr, false);
        platte.reset();
        RecalcDisplay();
        return true;
    }
    ClearData();
    std::string stem = SafeFileStem(platte->PosNr);
    if (stem.empty()) stem = IntToStr(platte->Nr);
    const std::string hkn = ResolvePath(name);
    const std::string folder = ExtractFilePath(hkn) + SafeFileStem(ChangeFileExt(ExtractFileName(hkn), ""));
    MakeFolders(folder);  // an LDF name without its folder is still a name
    SetItemPlatte(std::move(platte));
    PanelChanged();
    aktFile_ = IncludeTrailingPathDelimiter(folder) + stem + ".LDF";
    return true;
}

void TSelkDoc::LoadHKNFile(const std::string& fileName, bool insert) { ImportHKN(fileName, insert); }

void TSelkDoc::LoadKRVFile(const std::string& fileName, bool insert, bool group) {
    const std::string file = ExistingFile(fileName);
    TPanelReader importer = KrvImporter();
    if (!importer) NotAvailable("KRV");
    THourGlass busy;
    std::unique_ptr<TItemPlatte> platte = importer(file);
    if (!platte) return;
    {
        TUpdateGuard update(*this);
        TUndoGuard undo(*this);
        TBatchGuard batch(*this, !insert);
        TItemBase* target = insert && group ? AddInsertGroup() : nullptr;
        if (!insert) ClearData();
        if (insert) {
            AddParams(platte->Params);
            MoveElementsInto(*platte, target, true);
            platte.reset();
            RecalcDisplay();
            SetModified(true);
        } else {
            InstallLoadedPanel(std::move(platte));
            aktFile_ = file;
            modified_ = false;
        }
    }
    addBatch_ = false;
    if (!insert) modified_ = false;
    CheckAutoGenerate();
}

void TSelkDoc::LoadPCDFile(const std::string&, bool, bool) { UnknownFileType(); }
void TSelkDoc::LoadCNCFile(const std::string&, bool, bool) { UnknownFileType(); }
void TSelkDoc::LoadCSVFile(const std::string&, bool, bool) { UnknownFileType(); }

// --- parameters and comments --------------------------------------------------------------------

void TSelkDoc::AddParams(const TStringList& lines) {
    TStringList* params = Params();
    if (!params) return;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string name = lines.Names(i);
        if (name.empty()) continue;
        if (params->Values(name).empty()) params->SetValue(name, lines.ValueFromIndex(i));
    }
}

void TSelkDoc::AddComment(const TStringList& lines) {
    if (!itemPlatte_) return;
    const std::string text = lines.Text();
    if (itemPlatte_->Comment.Text().find(text) != std::string::npos) return;
    itemPlatte_->Comment.AddStrings(lines);
}

// --- side files -----------------------------------------------------------------------------

void TSelkDoc::SavePRMFile(const std::string& fileName) {
    TStringList lines;
    lines.Add("[COMMENT]");
    if (itemPlatte_) lines.AddStrings(itemPlatte_->Comment);
    lines.Add("");
    lines.Add("[PARAMS]");
    if (itemPlatte_) lines.AddStrings(itemPlatte_->Params);
    lines.SaveToFile(ResolvePath(WithExtension(fileName, "PRM")));
}

void TSelkDoc::SaveEMFFile(const std::string& fileName) {
    constexpr int32_t kWidth = 640, kHeight = 480;
    TEmfWriter emf(kWidth, kHeight, "Korvane " + VersionText, fileName);
    {
        TCanvas canvas(&emf);
        canvas.Brush.Color = Colors.BackGround;
        canvas.Brush.Style = bsSolid;
        canvas.FillRect(0, 0, kWidth, kHeight);
        canvas.Brush.Style = bsClear;
        TRealWorld view;
        view.MirrorY = true;
        view.SetCanvas(&canvas);
        view.SetScreenSize(kWidth, kHeight);
        view.SetOffset(realWorld_->Offset);
        try {
            view.SetFullRect(realWorld_->FullRect);
            view.ZoomFull();
        } catch (const ERealWorldError&) {
            // an empty view rectangle: the picture keeps only its background
        }
        if (itemPlatte_) itemPlatte_->Draw(TDrawTarget(&view));
        view.SetCanvas(nullptr);
    }
    WriteFileAtomic(ResolvePath(WithExtension(fileName, "EMF")), emf.Bytes());
}

}  // namespace kv

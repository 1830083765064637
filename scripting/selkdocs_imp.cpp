// SelkDocs_imp: the document (files, items, selection, undo, variables,
// notifications), the machine stop and the variable list. `SelkDoc` reads the
// document of the engine that runs the script, so every document's scripts
// reach their own document; the program's editor document otherwise.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/anschlag.h"
#include "document/doceval.h"
#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "foundation/fastini.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/typebase.h"
#include "items/typeitem.h"
#include "items/undo.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "platform/script/interp.h"
#include "platform/script/scriptbind.h"
#include "platform/script/scripterror.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"
#include "scripting/itembindrules.h"

namespace kv {

namespace {

// Panel slots a script may grow a stop to: one slot per index up to there.
constexpr int32_t kMaxPlatteSlots = 1000;

// A method of one of the document's parts, as scripts call it on the document.
template <class P, class R, class... A>
auto PartMethod(P& (TSelkDoc::*part)() const, R (P::*method)(A...)) {
    return [part, method](TSelkDoc& d, A... a) -> R { return ((d.*part)().*method)(std::forward<A>(a)...); };
}
template <class P, class R, class... A>
auto PartMethod(P& (TSelkDoc::*part)() const, R (P::*method)(A...) const) {
    return [part, method](TSelkDoc& d, A... a) -> R { return ((d.*part)().*method)(std::forward<A>(a)...); };
}
template <class M>
auto OfFiles(M method) {
    return PartMethod(&TSelkDoc::Files, method);
}
template <class M>
auto OfFormulas(M method) {
    return PartMethod(&TSelkDoc::Formulas, method);
}
template <class M>
auto OfNc(M method) {
    return PartMethod(&TSelkDoc::Nc, method);
}
template <class M>
auto OfPlacement(M method) {
    return PartMethod(&TSelkDoc::Placement, method);
}
template <class M>
auto OfConsoles(M method) {
    return PartMethod(&TSelkDoc::Consoles, method);
}

TSelkDoc* DocOfCall(const ScriptCall& c) {
    if (c.interp)
        if (TSelkDoc* d = DocumentOfEngine(&c.interp->engine)) return d;
    return SelkDoc;
}

// A read-only object variable whose getter sees the call (the running engine).
template <class T>
void ObjectVariable(ScriptRegistry& reg, const char* name, std::function<ScriptTracked*(const ScriptCall&)> get) {
    auto e = std::make_unique<ScriptEntry>();
    e->name = name;
    e->kind = ScriptEntryKind::Variable;
    e->caps = capRead;
    e->result = scriptdetail::ParamOf<T*>();
    e->invoke = [get](ScriptCall& c) { return ScriptRegistry::Current().ObjectToVariant(get(c)); };
    reg.AddGlobal(std::move(e));
}

void RegisterRecords(ScriptBinder& b) {
    auto flag = [](uint8_t TEdgeRec::*m) {
        return std::make_pair([m](const TEdgeRec& r) { return r.*m != 0; },
                              [m](TEdgeRec& r, bool v) { r.*m = v ? 1 : 0; });
    };
    auto enabled = flag(&TEdgeRec::Enabled), mirX = flag(&TEdgeRec::MirrorX), mirY = flag(&TEdgeRec::MirrorY),
         visible = flag(&TEdgeRec::Visible);
    // Kontur is the stop's picture: no contour object stands behind it, so it reads nil.
    b.Record<TEdgeRec>("TEdgeRec")
        .Field("Id", &TEdgeRec::Id)
        .Field("Group", &TEdgeRec::Group)
        .Field("Code", &TEdgeRec::Code)
        .Field("EdgeX", &TEdgeRec::EdgeX)
        .Field("EdgeY", &TEdgeRec::EdgeY)
        .Field("Enabled", enabled.first, enabled.second)
        .Field("MirrorX", mirX.first, mirX.second)
        .Field("MirrorY", mirY.first, mirY.second)
        .Field("Kontur", [](const TEdgeRec&) { return static_cast<TKontur*>(nullptr); }, [](TEdgeRec&, TKontur*) {})
        .Field("Visible", visible.first, visible.second)
        .Field("Mode", &TEdgeRec::Mode)
        .Field("StandardZOffset", [](const TEdgeRec& r) { return static_cast<double>(r.StandardZOffset); },
               [](TEdgeRec& r, double v) { r.StandardZOffset = v; })
        .Zero([] {
            TEdgeRec r;
            r.Visible = 0;
            r.StandardZOffset = 0;
            return r;
        });
}

void RegisterRoutines(ScriptBinder& b) {
    b.Routine("DrawItemToDispList", [](TItemBase* item, TDispList* list) {
        if (item && list) item->Draw(TDrawTarget(list));
    });
    b.Routine("DrawItemToRealWorld", [](TItemBase* item, TRealWorld* view) {
        if (item && view && CanDrawInto(*view)) item->Draw(TDrawTarget(view));
    }, capUI);
}

void BindAnschlag(ScriptBinder& b) {
    BindClass<TAnschlag>(b, "TAnschlag")
        .ConstructorFn("Create", [](const TEdgeRec& edge) { return new TAnschlag(edge); })
        .Method("MakeRect", &TAnschlag::MakeRect, capRead)
        .Property("PlatteCount", &TAnschlag::PlatteCount, [](TAnschlag& a, int32_t n) {
            if (n < 0 || n > kMaxPlatteSlots) ScriptRaise("PlatteCount: " + std::to_string(n) + " out of range");
            a.SetPlatteCount(n);
        })
        // The stop owns what its slots hold: the object written becomes the stop's,
        // and the script can write only its own (the engine refuses the others).
        // Items stay out, and so do stops: a stop in its own slots, or in the
        // slots of a stop it holds, would free itself.
        .IndexedProperty("Platte", &TAnschlag::Platte, [](TAnschlag& a, int32_t i, TObject* obj) {
            if (i < 1 || i > kMaxPlatteSlots) ScriptRaise("Platte: index " + std::to_string(i) + " out of range");
            if (dynamic_cast<TItemBase*>(obj)) ScriptRaise("Platte: a stop holds no items");
            if (dynamic_cast<TAnschlag*>(obj)) ScriptRaise("Platte: a stop cannot hold a stop");
            a.SetPlatte(i, obj);
        })
        .Adopts(kAdoptValue)
        .Property("Edge", [](TAnschlag& a) { return a.Edge; })
        .Property("MirrorX", &TAnschlag::MirrorX, &TAnschlag::MirrorX)
        .Property("MirrorY", &TAnschlag::MirrorY, &TAnschlag::MirrorY)
        .Property("Anzahl", &TAnschlag::Anzahl, &TAnschlag::SetAnzahl)
        .Property("AnzahlGut", &TAnschlag::AnzahlGut, &TAnschlag::SetAnzahlGut)
        .Property("AnzahlSchlecht", &TAnschlag::AnzahlSchlecht, &TAnschlag::SetAnzahlSchlecht);
}

void BindVariables(ScriptBinder& b) {
    auto checked = [](const TVariables& v, int32_t i) {
        if (i < 0 || i >= v.Count()) ScriptRaise("VarValue: index " + std::to_string(i) + " out of range");
    };
    BindClass<TVariables>(b, "TVariables")
        .MethodN("AddVar", 0, -1, [](TVariables& v, std::span<const Variant> a) -> Variant {
            if (a.empty() || a.size() > 2) return Variant();
            double value = a.size() == 2 ? a[1].AsDouble() : 0.0;
            return Variant(v.AddVar(a[0].AsString(), value));
        })
        .IndexedProperty("Value", [](TVariables& v, const std::string& name) { return static_cast<double>(v.Value(name)); },
                         [](TVariables& v, const std::string& name, double value) { v.SetValue(name, value); })
        .IndexedProperty("VarValue", [checked](TVariables& v, int32_t i) {
            checked(v, i);
            return static_cast<double>(v.VarValue(i));
        }, [checked](TVariables& v, int32_t i, double value) {
            checked(v, i);
            v.SetVarValue(i, value);
        });
}

// What a script may read of the document's machine: its identity, its files
// and its settings; nothing that reloads or changes it.
void BindMachine(ScriptBinder& b) {
    auto text = [](const std::string& (TMachine::*get)() const) {
        return [get](TMachine& m) { return (m.*get)(); };
    };
    auto real = [](Extended TMachine::*field) { return [field](TMachine& m) { return static_cast<double>(m.*field); }; };
    BindClass<TMachine>(b, "TMachine")
        .Property("Name", text(&TMachine::SectionName))
        .Property("Kennung", text(&TMachine::Kennung))
        .Property("CfgName", text(&TMachine::CfgName))
        .Property("Ext", text(&TMachine::Ext))
        .Property("NcPath", text(&TMachine::NcPath))
        .Property("ToolsName", text(&TMachine::ToolsName))
        .Property("Config", text(&TMachine::Config))
        .Property("SafeZ", real(&TMachine::SafeZ))
        .Property("MinDistZ", real(&TMachine::MinDistZ))
        .Property("RapidSpeed", real(&TMachine::RapidSpeed))
        .Property("Acceleration", real(&TMachine::Acceleration))
        .Property("MaxToolsPerStep", [](TMachine& m) { return m.MaxToolsPerStep; })
        .Property("ToolIdMode", [](TMachine& m) { return m.ToolIdMode; })
        .Property("UsePocketCorrect", [](TMachine& m) { return m.UsePocketCorrect; })
        .Property("AbsoluteCentre", [](TMachine& m) { return m.AbsoluteCentre; })
        .Property("EdgeCount", [](TMachine& m) { return m.Def() ? m.Def()->EdgeCount() : 0; });
}

// The current and the edited item are items the document holds: one of its
// panel program, its panel, or the new item it edits. A script's own item would
// be freed by the script's run-time under the document (or by both); it is added
// first. The panel program itself is the root, no item: edited, the document
// would hold it as a new item beside holding it as its program.
void CheckDocumentHolds(TSelkDoc& d, TItemBase* item, const char* property) {
    if (item && item == d.ItemPlatte())
        ScriptRaise(std::string(property) + ": the document's panel program is not one of its items");
    // what the document holds, as its display list accepts it: an item in a
    // script's list under one of its items is not the document's
    if (!item || item == d.EdItem() || item == d.AktItem() || d.Holds(item)) return;
    ScriptRaise(std::string(property) + ": the item is not in the document's panel program");
}

void BindDocumentMethods(ScriptClassBuilder<TSelkDoc>& c) {
    constexpr ScriptCaps capSave = capWrite | capFile;
    // The form hooks of the original: a script calling them changes nothing.
    c.Method("SelkDocCreate", [](TSelkDoc&, TObject*) {})
        .Method("SelkDocDestroy", [](TSelkDoc&, TObject*) {})
        .Method("EvalScripterGetUserVarID",
                [](TSelkDoc& d, const std::string& name, int32_t& id) { d.Formulas().GetUserVarID(name, id); })
        .Method(
            "EvalScripterGetUserVar",
            [](TSelkDoc& d, const std::string&, int32_t id, Variant& value) { d.Formulas().GetUserVar(id, value); },
            capRead)
        .Method("EvalScripterSetUserVar", [](TSelkDoc& d, const std::string&, int32_t id,
                                             const Variant& value) { d.Formulas().SetUserVar(id, value); })
        .Method(
            "EvalScripterError",
            [](TSelkDoc&, TObject*, const Variant&, int32_t, int32_t, bool& handled) { handled = false; }, capRead)
        .Method("CalcOffset", OfPlacement(&TDocPlacement::CalcOffset), capRead)
        .Method("AddParams", OfFiles(&TDocFiles::AddParams))
        .Method("AddComment", OfFiles(&TDocFiles::AddComment))
        // The selection's first item becomes the current one, which may then be
        // edited and held by the document: only items the document holds.
        .Method("UnSelectItem",
                [](TSelkDoc& d, TItemBase* item) {
                    CheckDocumentHolds(d, item, "UnSelectItem");
                    d.UnSelectItem(item);
                })
        .Method("SelectItem",
                [](TSelkDoc& d, TItemBase* item) {
                    CheckDocumentHolds(d, item, "SelectItem");
                    d.SelectItem(item);
                })
        .Method("DrawItemToDispList", &TSelkDoc::DrawItemToDispList)
        .Method("DrawItemToRealWorld", &TSelkDoc::DrawItemToRealWorld, capUI)
        .Method("DoLayersChanged", &TSelkDoc::DoLayersChanged)
        .Method("ReloadMachineData", &TSelkDoc::ReloadMachineData, capWrite | capFile)
        .Method("AddLayer", &TSelkDoc::AddLayer)
        .Method("MoveSelectedToLayer", &TSelkDoc::MoveSelectedToLayer)
        .Method("NotifyNCInvalid", OfNc(&TDocNc::NotifyNCInvalid))
        .Method("GenerateProgram", OfNc(&TDocNc::GenerateProgram), capSave)
        // The console positioner is the document's own; scripts pass nil.
        .Method("AddTraversen",
                [](TSelkDoc& d, TObject* positioner) {
                    if (positioner)
                        ScriptRaise("AddTraversen: only the document's own console positioner (nil) is accepted");
                    d.Consoles().AddTraversen(d.Consoles().Positioner());
                })
        .Method("DrawTraversen", OfConsoles(&TDocConsoles::DrawTraversen))
        .Method("SortTraversen", OfConsoles(&TDocConsoles::SortTraversen))
        .Method("SavePRMFile", OfFiles(&TDocFiles::SavePRMFile), capSave)
        .Method("SaveEMFFile", OfFiles(&TDocFiles::SaveEMFFile), capSave)
        .Method("ValidAnschlag", OfPlacement(&TDocPlacement::ValidAnschlag), capRead)
        // The document paints only inside the view's paint event.
        .Method(
            "Draw", [](TSelkDoc&, TObject*) {}, capUI)
        .Method("HasAnschlag", OfPlacement(&TDocPlacement::HasAnschlag), capRead)
        .Method("UpdateParams", OfFormulas(&TDocFormulas::UpdateParams))
        .Method("BeginUpdate", &TSelkDoc::BeginUpdate)
        .Method("EndUpdate", &TSelkDoc::EndUpdate)
        .Method("Evaluate", OfFormulas(&TDocFormulas::Evaluate), capRead)
        .Method("DispDeleteItem", &TSelkDoc::DispDeleteItem)
        .Method("RealWorldChanged", [](TSelkDoc& d, TObject*) { d.RealWorldChanged(); })
        .Method("SelectedCountChanged", &TSelkDoc::SelectedCountChanged)
        .Method("RecalcDisplay", &TSelkDoc::RecalcDisplay)
        .Method("DisplayChanged", &TSelkDoc::DisplayChanged)
        .Method("PanelChanged", &TSelkDoc::PanelChanged)
        .Method("StructureChanged", &TSelkDoc::StructureChanged)
        .Method("AktItemChanged", &TSelkDoc::AktItemChanged)
        .Method("EdItemChanged", &TSelkDoc::EdItemChanged)
        .Method("NCCodeChanged", &TSelkDoc::NCCodeChanged)
        .Method("ClearErrors", OfNc(&TDocNc::ClearErrors))
        .Method(
            "CanPreview", [](TSelkDoc&, const std::string& f) { return TDocFiles::CanPreview(f); }, capRead)
        .Method("LoadFromFile", OfFiles(&TDocFiles::LoadFromFile), capSave)
        .Method("SaveToFile", OfFiles(&TDocFiles::SaveToFile), capSave)
        .Method("InsertFromFile", OfFiles(&TDocFiles::InsertFromFile), capSave)
        .Method("LoadHKNFile", OfFiles(&TDocFiles::LoadHKNFile), capSave)
        .Method("LoadLDFFile", OfFiles(&TDocFiles::LoadLDFFile), capSave)
        .Method("SaveLDFFile", OfFiles(&TDocFiles::SaveLDFFile), capSave)
        .Method("LoadDXFFile", OfFiles(&TDocFiles::LoadDXFFile), capSave)
        .Method("SaveDxfFile", OfFiles(&TDocFiles::SaveDxfFile), capSave)
        .Method("LoadPCDFile", OfFiles(&TDocFiles::LoadPCDFile), capSave)
        .Method("LoadCNCFile", OfFiles(&TDocFiles::LoadCNCFile), capSave)
        .Method("LoadCSVFile", OfFiles(&TDocFiles::LoadCSVFile), capSave)
        .Method("LoadKRVFile", OfFiles(&TDocFiles::LoadKRVFile), capSave)
        .Method("RedrawPlatte", &TSelkDoc::RedrawPlatte)
        .Method(
            "GetAsKontur", [](TSelkDoc& d) { return d.GetAsKontur().release(); }, capRead)
        .ReturnsNew()
        .Method("ClearData", &TSelkDoc::ClearData)
        .Method("ClearParams", OfFormulas(&TDocFormulas::ClearParams))
        .Method("CreateItem", &TSelkDoc::CreateItem)
        .Method("CreateUserItem", &TSelkDoc::CreateUserItem, capSave)
        // The document takes the script's item, or adds the new item it edits.
        .Method("AddItem",
                [](TSelkDoc& d, TItemBase* item) {
                    if (!item) ScriptRaise("AddItem: the item is nil");
                    d.AddItem(item);
                })
        .Adopts<TItemBase>(0,
                           [](TSelkDoc& d, TItemBase& item) {
                               return ((&item == d.EdItem() || &item == d.AktItem()) && d.IsNewItem(&item)) ||
                                      HeldInTreeOf(d.ItemPlatte(), item);
                           })
        .Method("PickItem",
                [](TSelkDoc& d, TDispItem* disp, bool group, bool add) {
                    CheckDocumentHolds(d, disp ? disp->ParentItem() : nullptr, "PickItem");
                    d.PickItem(disp, group, add);
                })
        .Method("EditAktItem", &TSelkDoc::EditAktItem)
        .Method("PostEdItem", &TSelkDoc::PostEdItem)
        .Method("CancelEdItem", &TSelkDoc::CancelEdItem)
        .Method("CloneEdItem", &TSelkDoc::CloneEdItem)
        .Method("DeleteSelected", &TSelkDoc::DeleteSelected)
        .Method("EnableSelected", &TSelkDoc::EnableSelected)
        .Method("Gruppieren", &TSelkDoc::Gruppieren)
        .Method("GruppeAufloesen", &TSelkDoc::GruppeAufloesen)
        .Method("ChangePriority", &TSelkDoc::ChangePriority)
        .Method("TurnAround", &TSelkDoc::TurnAround)
        .Method("TurnOrigin", &TSelkDoc::TurnOrigin)
        .Method("ReverseItem", &TSelkDoc::ReverseItem)
        .Method("Undo", &TSelkDoc::Undo)
        .Method("UndoReset", &TSelkDoc::UndoReset)
        .Method("UndoStart", &TSelkDoc::UndoStart)
        .Method("UndoEnd", &TSelkDoc::UndoEnd)
        .Method("UndoChanged", &TSelkDoc::UndoChanged)
        .Method("UndoAdd", &TSelkDoc::UndoAdd)
        .Method("UndoDel", &TSelkDoc::UndoDel)
        .Method("UndoChg", &TSelkDoc::UndoChg)
        .Method("UndoStruct", &TSelkDoc::UndoStruct);
}

void BindDocumentProperties(ScriptClassBuilder<TSelkDoc>& c) {
    auto lines = [](auto get) { return [get](TSelkDoc& d) { return const_cast<TStringList*>(&get(d)); }; };
    c.IndexedProperty(
         "VarExpr", [](TSelkDoc& d, const std::string& name) { return d.Formulas().VarExpr(name); },
         [](TSelkDoc& d, const std::string& name, const std::string& text) { d.Formulas().SetVarExpr(name, text); })
        .IndexedProperty(
            "Variable",
            [](TSelkDoc& d, const std::string& name) { return static_cast<double>(d.Formulas().Variable(name)); },
            [](TSelkDoc& d, const std::string& name, double v) { d.Formulas().SetVariable(name, v); })
        .Property("Layers", &TSelkDoc::Layers)
        .Property("SelectedLayer", &TSelkDoc::SelectedLayer, &TSelkDoc::SetSelectedLayer)
        .Property("ShowSauger", OfConsoles(&TDocConsoles::ShowSauger), OfConsoles(&TDocConsoles::SetShowSauger))
        .Property("MaxVersion", &TSelkDoc::MaxVersion)
        // The published properties.
        .Property("UseUndo", &TSelkDoc::UseUndo, &TSelkDoc::SetUseUndo)
        .Property("RealWorld", &TSelkDoc::RealWorld)
        .Property("DispList", &TSelkDoc::DispList)
        .Property("SelectList", &TSelkDoc::SelectList)
        .Property("UndoList", &TSelkDoc::UndoList)
        .Property("Machine", &TSelkDoc::Machine)
        // The panel program and the panel are the document's: read only, their members stay usable.
        .Property("ItemPlatte", &TSelkDoc::ItemPlatte)
        .Property("ItemPanel", &TSelkDoc::ItemPanel)
        .Property("Generating", OfNc(&TDocNc::Generating), OfNc(&TDocNc::SetGenerating))
        .Property("NcInvalid", OfNc(&TDocNc::NcInvalid), OfNc(&TDocNc::SetNcInvalid))
        .Property("NCFileName", OfNc(&TDocNc::NCFileName), OfNc(&TDocNc::SetNCFileName))
        .Property("LastNcTextName", OfNc(&TDocNc::LastNcTextName), OfNc(&TDocNc::SetLastNcTextName))
        .Property("CanCopyToNc", OfNc(&TDocNc::CanCopyToNc), OfNc(&TDocNc::SetCanCopyToNc))
        .Property("SaugerPosProg", lines(OfNc(&TDocNc::SaugerPosProg)),
                  [](TSelkDoc& d, TStringList* l) { d.Nc().SetSaugerPosProg(l ? *l : TStringList()); })
        .Property("SaugerPositionen", lines(OfConsoles(&TDocConsoles::SaugerPositionen)),
                  [](TSelkDoc& d, TStringList* l) { d.Consoles().SetSaugerPositionen(l ? *l : TStringList()); })
        .Property("TraversenPositionen", lines(OfConsoles(&TDocConsoles::TraversenPositionen)))
        .Property("AutoGenerate", OfNc(&TDocNc::AutoGenerate), OfNc(&TDocNc::SetAutoGenerate))
        .Property("Functions", lines(OfFormulas(&TDocFormulas::Functions)),
                  [](TSelkDoc& d, TStringList* l) { d.Formulas().SetFunctions(l ? *l : TStringList()); })
        .Property("Globals", [](TSelkDoc& d) { return &d.Formulas().Globals; })
        .Property("Params", &TSelkDoc::Params)
        .Property("AktFile", OfFiles(&TDocFiles::AktFile), OfFiles(&TDocFiles::SetAktFile))
        .Property("LastDisp", &TSelkDoc::LastDisp,
                  [](TSelkDoc& d, TDispBase* disp) {
                      // Only a primitive of the document's own display list.
                      if (disp) {
                          TDispList* l = d.DispList();
                          bool own = false;
                          for (int32_t i = 0; l && i < l->Count() && !own; ++i) own = l->Items(i) == disp;
                          if (!own) ScriptRaise("LastDisp: the primitive is not in the document's display list");
                      }
                      d.SetLastDisp(disp);
                  })
        .Property("PickMode", &TSelkDoc::PickMode, &TSelkDoc::SetPickMode)
        .Property("AktItem", &TSelkDoc::AktItem,
                  [](TSelkDoc& d, TItemBase* item) {
                      CheckDocumentHolds(d, item, "AktItem");
                      d.SetAktItem(item);
                  })
        .Property("EdItem", &TSelkDoc::EdItem,
                  [](TSelkDoc& d, TItemBase* item) {
                      CheckDocumentHolds(d, item, "EdItem");
                      d.SetEdItem(item);
                  })
        .Property("AddBatch", OfNc(&TDocNc::AddBatch), OfNc(&TDocNc::SetAddBatch))
        .Property("Modified", &TSelkDoc::Modified, &TSelkDoc::SetModified)
        .Property("HasErrors", OfNc(&TDocNc::HasErrors), OfNc(&TDocNc::SetHasErrors))
        .Property("DoDrawOrigin", &TSelkDoc::DoDrawOrigin, &TSelkDoc::SetDoDrawOrigin)
        .Property("DoDrawAnschlag", OfPlacement(&TDocPlacement::DoDrawAnschlag),
                  OfPlacement(&TDocPlacement::SetDoDrawAnschlag))
        .Property("ShowTraverse", OfConsoles(&TDocConsoles::ShowTraverse), OfConsoles(&TDocConsoles::SetShowTraverse))
        .Property("ShowSaugerPos", OfConsoles(&TDocConsoles::ShowSaugerPos),
                  OfConsoles(&TDocConsoles::SetShowSaugerPos))
        .Property("Anschlag", OfPlacement(&TDocPlacement::Anschlag), OfPlacement(&TDocPlacement::SetAnschlag))
        .Property("NeededFields", OfNc(&TDocNc::NeededFields), OfNc(&TDocNc::SetNeededFields))
        .Property("PosUseIt", OfPlacement(&TDocPlacement::PosUseIt), OfPlacement(&TDocPlacement::SetPosUseIt))
        .Property("PosRotate", OfPlacement(&TDocPlacement::PosRotate), OfPlacement(&TDocPlacement::SetPosRotate))
        .Property("PosMirrorX", OfPlacement(&TDocPlacement::PosMirrorX), OfPlacement(&TDocPlacement::SetPosMirrorX))
        .Property("PosMirrorY", OfPlacement(&TDocPlacement::PosMirrorY), OfPlacement(&TDocPlacement::SetPosMirrorY))
        .Property("PosEdgeX", OfPlacement(&TDocPlacement::PosEdgeX), OfPlacement(&TDocPlacement::SetPosEdgeX))
        .Property("PosEdgeY", OfPlacement(&TDocPlacement::PosEdgeY), OfPlacement(&TDocPlacement::SetPosEdgeY))
        .Property("PosEdgeZ", OfPlacement(&TDocPlacement::PosEdgeZ), OfPlacement(&TDocPlacement::SetPosEdgeZ))
        .Property("UseDefOfsZ", OfPlacement(&TDocPlacement::UseDefOfsZ), OfPlacement(&TDocPlacement::SetUseDefOfsZ))
        .Property("Variables", [](TSelkDoc& d) { return &d.Formulas().Variables; });
}

// --- document events ---------------------------------------------------------------

// A script routine (`@Proc`) assigned to a document event. The reference is
// weak: once its script's run-time or engine is gone the event does nothing.
// The routine never runs inside the work that fired the event: it waits until
// the call a script made into the program returns to that script, or, for an
// event of the program's own (the editor, the job list, a finished
// generation), for the event loop. Whatever it does to the document (clear it,
// load a file, undo) then finds the operation finished, and a routine that
// fires its own event again nests inside the script that called the document,
// so the engine's limits count it. A routine that fails ends there and the
// document's change goes on; a run past a limit (steps, call depth, time,
// memory) ends the script that called the document.
struct ScriptEventCall {
    Variant ref;
    static Variant Run(const Variant& ref, std::vector<Variant> args, ScriptCaps ceiling = capAll) {
        try {
            return ScriptCallRoutineRef(ref, std::move(args), ceiling);
        } catch (const EScriptError& e) {
            if (e.Kind() == ScriptErrorKind::Limit) throw;
            return {};
        }
    }
    void Later(std::vector<Variant> args) const {
        std::function<void()> call = [ref = ref, args = std::move(args)] { Run(ref, args); };
        if (ScriptAfterNativeCall(call)) return;
        try {
            MainExecutor()->Post(std::move(call));
        } catch (const Exception&) {
            // No event loop (a tool without an application): nothing could run it.
        }
    }
};
struct ScriptNotifyHandler : ScriptEventCall {
    void operator()(TObject* sender) const { Later({ScriptRegistry::Current().ObjectToVariant(sender)}); }
};
// The view is fitted when the routine runs; until then it stays as it was.
struct ScriptCalcScaleHandler : ScriptEventCall {
    void operator()(TObject* sender, TRealWorld& view, const TFRect& frame) const {
        ScriptRegistry& reg = ScriptRegistry::Current();
        Later({reg.ObjectToVariant(sender), reg.ObjectToVariant(&view), scriptdetail::ToVariant(frame)});
    }
};
struct ScriptGenerationHandler : ScriptEventCall {
    void operator()(TObject* sender, bool value) const {
        Later({ScriptRegistry::Current().ObjectToVariant(sender), Variant(value)});
    }
};
// The generation asks for its item and waits for the answer, so the routine
// runs at once, in the middle of the document's work: it may read the document
// and answer, but not change it. Only an item of the document's own panel
// program is generated; anything else (nil, a script's own item, another
// document's, a routine that fails) gives the whole program.
struct ScriptGeneratorItemHandler : ScriptEventCall {
    TItemBase* operator()(TSelkDoc* doc) const {
        Variant r;
        try {
            r = Run(ref, {ScriptRegistry::Current().ObjectToVariant(doc)}, capExpression);
        } catch (const EScriptError&) {
            // A limit: the answer is nothing, as for a routine that fails (raising
            // would break off the document's work); the steps it took still count.
            r = Variant();
        }
        TItemBase* root = doc ? doc->ItemPlatte() : nullptr;
        TItemBase* item = nullptr;
        try {
            item = dynamic_cast<TItemBase*>(ScriptRegistry::Current().VariantToObject(r));
        } catch (const EScriptError&) {
            item = nullptr;
        }
        for (TItemBase* i = item; i; i = i->ParentItem())
            if (i == root) return item;
        return root;
    }
};

// An event property: reads the routine a script assigned (Null when none,
// Empty for a handler of the program), writes `@Proc` or nil.
template <class H, class F>
void EventProperty(ScriptClassBuilder<TSelkDoc>& c, std::string_view name, F TSelkDoc::*event) {
    c.Property(name, [event](TSelkDoc& d) -> Variant {
        const F& f = d.*event;
        if (!f) return Variant::Null();
        if (const H* h = f.template target<H>()) return h->ref;
        return Variant();
    }, [event](TSelkDoc& d, Variant v) {
        if (v.IsNull() || v.IsEmpty()) {
            d.*event = nullptr;
            return;
        }
        if (v.Kind() != VarKind::Routine) ScriptRaise("Routine expected (use @Name)");
        H h;
        h.ref = v;
        d.*event = h;
    });
    if (ScriptEntry* e = c.Last()) e->valueParam.kind = ScriptParam::Kind::Routine;
}

void BindDocumentEvents(ScriptClassBuilder<TSelkDoc>& c) {
    EventProperty<ScriptCalcScaleHandler>(c, "OnCalcScale", &TSelkDoc::OnCalcScale);
    const std::pair<const char*, TNotifyEvent TSelkDoc::*> notify[] = {
        {"OnPanelChanged", &TSelkDoc::OnPanelChanged},
        {"OnDisplayChanged", &TSelkDoc::OnDisplayChanged},
        {"OnStructureChanged", &TSelkDoc::OnStructureChanged},
        {"OnSelectedCountChanged", &TSelkDoc::OnSelectedCountChanged},
        {"OnAktItemChanged", &TSelkDoc::OnAktItemChanged},
        {"OnEdItemChanged", &TSelkDoc::OnEdItemChanged},
        {"OnNCCodeChanged", &TSelkDoc::OnNCCodeChanged},
        {"OnUndoChanged", &TSelkDoc::OnUndoChanged},
    };
    for (const auto& [name, event] : notify) EventProperty<ScriptNotifyHandler>(c, name, event);
    EventProperty<ScriptGenerationHandler>(c, "OnNotifyGeneration", &TSelkDoc::OnNotifyGeneration);
    EventProperty<ScriptGeneratorItemHandler>(c, "OnGetGeneratorItem", &TSelkDoc::OnGetGeneratorItem);
}

}  // namespace

void RegisterSelkDocsImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    RegisterRecords(b);
    RegisterRoutines(b);
    b.EventType<void(TObject*, bool)>("TGenerationEvent");
    b.EventType<TItemBase*(TSelkDoc*)>("TGetGeneratorItem");
    b.EventType<void(TObject*, TSelkDoc*)>("TSelkDocEvent");
    BindAnschlag(b);
    BindMachine(b);
    auto doc = BindClass<TSelkDoc>(b, "TSelkDoc");
    BindDocumentMethods(doc);
    BindDocumentProperties(doc);
    BindDocumentEvents(doc);
    BindVariables(b);
    // Read only: a script reaches its own document's members, but cannot swap
    // the document or the unit list under the program.
    ObjectVariable<TSelkDoc>(reg, "SelkDoc", [](const ScriptCall& c) -> ScriptTracked* { return DocOfCall(c); });
    ObjectVariable<TStringList>(reg, "KnownUnits", [](const ScriptCall&) -> ScriptTracked* { return &KnownUnits; });
}

}  // namespace kv

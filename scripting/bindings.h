// The binding units: each registers one unit's classes, routines, records,
// properties, variables and constants with the script engine. Start-up calls
// RegisterScriptBindings once, before the first engine runs.
#pragma once

namespace kv {

class ScriptRegistry;

// Every unit below, in dependency order (library classes first). A second
// call on the same registry does nothing.
void RegisterScriptBindings(ScriptRegistry& reg);

// The library classes the units' parameters name: TPersistent, TStream,
// TMemoryStream, TStringList, TCustomIniFile.
void RegisterClassesImp(ScriptRegistry& reg);
// Geobase_imp: points, rectangles, the geometry routines, TVektorArray, TProjector.
void RegisterGeobaseImp(ScriptRegistry& reg);
// RefLists_imp: reference lists and the value stack.
void RegisterRefListsImp(ScriptRegistry& reg);
// BaseObjs_imp: the persistent object base, expression values, position references.
void RegisterBaseObjsImp(ScriptRegistry& reg);
// Konturen_imp: contour elements and contours.
void RegisterKonturenImp(ScriptRegistry& reg);
// GLOBAL_imp: settings records, INI files, folders, switches and the program's constants.
void RegisterGlobalImp(ScriptRegistry& reg);
// TypeBase_imp: the abstract item, item lists, selection, item files, the item
// registry, undo records and the display list.
void RegisterTypeBaseImp(ScriptRegistry& reg);
// TYPEITEM_imp: groups, contours, the raw panel and the panel program root.
void RegisterTypeItemImp(ScriptRegistry& reg);
// TYPEDISP_imp: the display primitives, the geometric query exceptions and
// the text orientations.
void RegisterTypeDispImp(ScriptRegistry& reg);
// TypeBohr_imp: drillings and hole rows.
void RegisterTypeBohrImp(ScriptRegistry& reg);
// TypeCnt0_imp: contour elements and the holder of a ready-made contour.
void RegisterTypeCnt0Imp(ScriptRegistry& reg);
// TypeCnt1_imp: arcs and their four kinds of definition.
void RegisterTypeCnt1Imp(ScriptRegistry& reg);
// TypeCnt2_imp: polylines, ellipses and cornices.
void RegisterTypeCnt2Imp(ScriptRegistry& reg);
// TypeDIN_imp: DIN code and 2D laser text items.
void RegisterTypeDINImp(ScriptRegistry& reg);
// TypePock_imp: pockets and grooves.
void RegisterTypePockImp(ScriptRegistry& reg);
// TypeSaug_imp: vacuum cups, cup carriers and consoles.
void RegisterTypeSaugImp(ScriptRegistry& reg);
// SelkDocs_imp: the document, the machine stop and the variable list.
void RegisterSelkDocsImp(ScriptRegistry& reg);

}  // namespace kv

// The binding units: each registers one unit's classes, routines, records,
// properties, variables and constants with the script engine. Start-up calls
// RegisterScriptBindings once, before the first engine runs.
#pragma once

namespace kv {

class ScriptRegistry;

// Every unit below, in dependency order (library classes first).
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
// TypeBohr_imp: drillings and hole rows.
void RegisterTypeBohrImp(ScriptRegistry& reg);
// SelkDocs_imp: the document, the machine stop and the variable list.
void RegisterSelkDocsImp(ScriptRegistry& reg);

}  // namespace kv

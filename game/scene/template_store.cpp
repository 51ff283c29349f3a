// The template store and template expansion.
#include "game/scene/template_store.h"

#include <tinyxml.h>

#include <cstring>

#include "core/resources/xml.h"
#include "core/runtime/str_format.h"
#include "core/runtime/xml_text.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {
TTemplateStore* gStore = nullptr;

void ReplacePlaceholders(str& text, const std::map<str, str>& values) {
  // Values go in one after another, in key order, into text that earlier ones have already
  // changed. With a = "%b%" and b = "7", "%a%" turns into "%b%" and then into "7"; a placeholder
  // whose key has already passed stays.
  for (const auto& [name, value] : values) {
    const str placeholder = StrPrintf("%%%s%%", name.CStr());
    if (text.Find(placeholder) >= 0) text.Replace(placeholder, value, StrFlags::All);
  }
}
}  // namespace

TTemplateStore* TTemplateStore::Instance() {
  if (!gStore) gStore = new TTemplateStore;
  return gStore;
}

void TTemplateStore::Destroy(TTemplateStore* store) {
  // Clearing the pointer lets a later Instance() build a fresh store instead of returning freed
  // memory.
  if (store == gStore) gStore = nullptr;
  delete store;
}

void TTemplateStore::Register(const TiXmlElement* element) {
  const char* nameText = element->Attribute("name");
  const str name(nameText ? nameText : "");
  // The first definition wins, so the order in which Load registers templates decides between
  // equal names. An element without a name is kept under the empty string.
  if (templates_.count(name)) return;
  Template record;
  TiXmlPrinter printer;
  // Prints the whole element, its own tag and attributes included, so placeholders work in those
  // too.
  element->Accept(&printer);
  record.text = str(printer.CStr());
  // Every attribute except the name doubles as the default for the placeholder of the same name.
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    if (std::string(a->Name()) != "name") record.defaults[str(a->Name())] = str(a->Value());
  templates_.emplace(name, std::move(record));
}

void TTemplateStore::Load(TTemplateStore* store, const TiXmlElement* templates) {
  if (!store || !templates) return;
  if (const TiXmlElement* external = templates->FirstChildElement("external")) {
    for (const TiXmlElement* e = external->FirstChildElement(); e; e = e->NextSiblingElement()) {
      const char* pathText = e->Attribute("name");
      const str path(pathText ? pathText : "");
      // A path already in the set is not parsed again, whichever scene asks for it.
      if (store->loadedFiles_.count(path)) continue;
      TiXmlDocument doc;
      if (!LoadXmlContent(doc, path)) continue;
      const TiXmlElement* root = doc.FirstChildElement("templates");
      if (!root) continue;
      for (const TiXmlElement* t = root->FirstChildElement(); t; t = t->NextSiblingElement()) store->Register(t);
      // Recorded only after the file has parsed and its root was found, so a file that failed is
      // tried again on the next Load.
      store->loadedFiles_.insert(path);
    }
  }
  if (const TiXmlElement* internal = templates->FirstChildElement("internal"))
    for (const TiXmlElement* t = internal->FirstChildElement(); t; t = t->NextSiblingElement()) store->Register(t);
}

std::shared_ptr<TiXmlElement> TTemplateStore::Instantiate(const std::map<str, str>* params, TTemplateStore* store,
                                                          const str& name) {
  if (!store) return nullptr;
  auto it = store->templates_.find(name);
  if (it == store->templates_.end()) return nullptr;
  str text = it->second.text;
  // The caller's values go first and use up their placeholders. With a default width of 50 and a
  // caller's 80, "%width%" becomes 80 and the default finds nothing left. Defaults also fill
  // placeholders that a caller's value brought in.
  if (params) ReplacePlaceholders(text, *params);
  ReplacePlaceholders(text, it->second.defaults);
  TiXmlDocument doc;
  // The text is parsed after the replacement, so a value that breaks the markup can make the whole
  // expansion return empty.
  if (!XmlParseText(doc, text.CStr(), std::strlen(text.CStr()), TIXML_DEFAULT_ENCODING)) return nullptr;
  const TiXmlElement* root = doc.FirstChildElement();
  if (!root) return nullptr;
  // The document owns its root and dies on return, so the caller gets a clone.
  return std::shared_ptr<TiXmlElement>(static_cast<TiXmlElement*>(root->Clone()));
}

void ExpandObjectTemplate(TiXmlElement* element) {
  const char* nameText = element ? element->Attribute("template") : nullptr;
  if (!nameText || !*nameText) return;
  std::map<str, str> params;
  // Only attributes of the first "params" child count as the caller's values.
  if (const TiXmlElement* p = element->FirstChildElement("params"))
    for (const TiXmlAttribute* a = p->FirstAttribute(); a; a = a->Next()) params[str(a->Name())] = str(a->Value());
  std::shared_ptr<TiXmlElement> copy = TTemplateStore::Instantiate(&params, TTemplateStore::Instance(), str(nameText));
  if (!copy) return;
  // The object's attributes must be copied before the assignment below overwrites them; on equal
  // names they beat the template's. Assigning into the element, rather than replacing the node,
  // keeps pointers to it valid.
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    if (std::string(a->Name()) != "template") copy->SetAttribute(a->Name(), a->Value());
  *element = *copy;
}

}  // namespace QB50

// Scene templates: named XML elements kept as text with "%name%" placeholders and default values, registered
// from scene files and external template files, and expanded in place of object elements that name them.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "core/runtime/str.h"

class TiXmlElement;

namespace QB50 {

class TTemplateStore {
 public:
  struct Template {
    std::map<str, str> defaults;
    str text;
  };

  // The process-wide store, made on first use.
  static TTemplateStore* Instance();
  // Frees the store; the game's shutdown calls it once.
  static void Destroy(TTemplateStore* store);

  // Registers the templates of a scene's "templates" element: external files first, then inline ones. A name
  // registered once keeps its first definition for the rest of the process.
  static void Load(TTemplateStore* store, const TiXmlElement* templates);
  // A new element from the template with the placeholders filled (the caller's values before the defaults);
  // empty when the name is not registered or the filled text has no element.
  static std::shared_ptr<TiXmlElement> Instantiate(const std::map<str, str>* params, TTemplateStore* store,
                                                   const str& name);

  bool Has(const str& name) const { return templates_.count(name) != 0; }
  bool HasLoadedFile(const str& path) const { return loadedFiles_.count(path) != 0; }

 private:
  void Register(const TiXmlElement* element);

  std::set<str> loadedFiles_;
  std::map<str, Template> templates_;
};

// Replaces an object element that names a "template" by the expanded template, its own attributes laid over;
// its own children (the "params" included) are dropped. Unknown templates leave the element as it is.
void ExpandObjectTemplate(TiXmlElement* element);

}  // namespace QB50

// Animation description files: the animation XML and the old binary ".anm" format, read into an animated
// texture's description on the loader thread.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/render/animated_texture.h"
#include "core/resources/file.h"
#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

bool ContainsNoCase(const str& text, const char* needle) { return text.Find(str(needle), StrFlags(1)) >= 0; }

const char* Attr(const TiXmlElement* e, const char* name) { return e->Attribute(name); }
bool HasText(const char* s) { return s && *s; }
// A missing attribute and text that does not start with a number both give 0. A caller that must
// tell absence from zero tests the attribute itself first, as the regx checks do.
int AtoiAttr(const TiXmlElement* e, const char* name) {
  const char* s = e->Attribute(name);
  return s ? std::atoi(s) : 0;
}

int CountChildren(const TiXmlElement* parent, const char* tag) {
  int n = 0;
  for (const TiXmlElement* c = parent->FirstChildElement(tag); c; c = c->NextSiblingElement(tag)) ++n;
  return n;
}

// The old tool's "xform": values separated by single spaces, read with atof.
void ParseXform(const char* text, float out[6]) {
  const char* p = text;
  // atof skips the space that p stands on and stops at the next one; the search starts at p + 1 so
  // that it does not find the same space again. Text with fewer than six values leaves the rest of
  // out as the caller set it: "1 0 0 1" fills out[0] to out[3] and keeps out[4] and out[5].
  for (int k = 0; k < 6; ++k) {
    out[k] = static_cast<float>(std::atof(p));
    if (*p == '\0') break;
    const char* space = std::strchr(p + 1, ' ');
    if (!space) break;
    p = space;
  }
}

// Reads the ".anm" values and keeps every count within the bytes the file has left, so that a damaged
// count fails the read instead of allocating or looping on garbage.
class TAnmReader {
 public:
  explicit TAnmReader(TFileHandle* file) : file_(file), size_(file->GetSize()) {}
  int Left() { return size_ - file_->Tell(); }
  // Consumes four bytes whether or not they match, so another tag cannot be tried at the same
  // place after a failed test. A short read at the end of the file also gives false.
  bool Tag(const char* want) {
    char tag[4] = {0, 0, 0, 0};
    if (file_->Read(tag, 4) != 4) return false;
    return IsChunkTag(tag, want);
  }
  int32_t Int() { return ReadBinaryInt(file_); }
  float Float() { return ReadBinaryFloat(file_); }
  // False when the length runs past the end of the file.
  bool String(str& out) {
    int32_t n = Int();
    if (n > Left()) return false;
    // A length of zero or less counts as an empty string and lets the read go on; only a length
    // beyond the remaining bytes fails it.
    if (n <= 0) {
      out = str();
      return true;
    }
    std::string bytes(size_t(n), '\0');
    file_->Read(bytes.data(), n);
    // Building from c_str() ends the text at its first zero byte. The file position has still
    // moved past all n bytes, so the next value is read from the right place.
    out = str(bytes.c_str());
    return true;
  }

 private:
  TFileHandle* file_;
  int size_;
};

bool OldScriptsSetting() {
  // Read once, on the first call, and kept for the rest of the run: a later change of the setting
  // has no effect here.
  static const bool on = GetSettingBool(str("animreadoldscript"));
  return on;
}

bool ScriptElementSetting() {
  static const bool on = GetSettingBool(str("animreadoldscript"));
  return on;
}

}  // namespace

// Cuts the name at the first '?' before looking for a slash, since the query may hold slashes
// itself. The last separator is kept: "anims/run.xml?a/b" gives "anims/", and a path without a
// separator gives an empty folder.
str GetPathFolder(const str& path) {
  int q = path.FindChar('?');
  std::string s = q >= 0 ? path.Substr(0, q).CStr() : path.CStr();
  while (!s.empty() && s.back() != '/' && s.back() != '\\') s.pop_back();
  return str(s.c_str());
}

// Builds the value from the lowest byte up, so the result does not depend on the machine's byte
// order: 2C 01 00 00 gives 300. Bytes missing at the end of the file count as zero, and the caller
// is not told.
int32_t ReadBinaryInt(TFileHandle* file) {
  uint8_t b[4] = {0, 0, 0, 0};
  file->Read(b, 4);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

float ReadBinaryFloat(TFileHandle* file) {
  uint32_t bits = static_cast<uint32_t>(ReadBinaryInt(file));
  float f;
  // Copies the bit pattern; reading the integer through a float pointer would be undefined
  // behaviour.
  std::memcpy(&f, &bits, 4);
  return f;
}

// Cuts an overlong length down to the bytes left and returns what is there, unlike
// TAnmReader::String, which refuses such a length.
str ReadBinaryString(TFileHandle* file) {
  int32_t n = ReadBinaryInt(file);
  if (n <= 0) return str();
  int left = file->GetSize() - file->Tell();
  if (n > left) n = left;
  std::string bytes(size_t(n), '\0');
  file->Read(bytes.data(), n);
  return str(bytes.c_str());
}

// Compares exactly four bytes, so both arguments need four readable bytes and neither needs a
// terminator.
bool IsChunkTag(const char* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

// Splits the query off the file name, finds the file, hands it to the reader for its kind and only
// then applies the overrides, because the readers set the image and mask names themselves. For
// "anims/run?x=1" it tries "anims/run", then "anims/run.xml" and, with old scripts on,
// "anims/run.anm"; the folder becomes "anims/".
bool TAnimatedTexture::ReadAnimationFile(const str& imageOverride, const str& maskOverride) {
  const bool oldScripts = OldScriptsSetting();
  TAnimatedTextureData& d = GetData();
  str name = d.fileName, options;
  int q = name.FindChar('?');
  if (q >= 0) {
    options = name.Substr(q);
    name = name.Substr(0, q);
  }
  str path = name;
  if (!FileExists(path)) {
    path = name + str(".xml");
    if (!FileExists(path) && oldScripts) path = name + str(".anm");
    if (!FileExists(path)) return false;
  }
  bool ok;
  if (ContainsNoCase(path, ".xml"))
    ok = ReadXml(path);
  else if (oldScripts && ContainsNoCase(path, ".anm"))
    ok = ReadOldScript(path);
  else
    return false;
  if (!ok) return false;
  d.folder = GetPathFolder(d.fileName);
  if (imageOverride.HasText()) d.imageName = imageOverride;
  if (maskOverride.HasText()) d.maskName = maskOverride;
  // Appended after the override, so the query reaches the image name whichever source that came
  // from. The mask name does not get it.
  d.imageName += options;
  return true;
}

bool TAnimatedTexture::ReadXml(const str& path) {
  TAnimatedTextureData& d = GetData();
  TiXmlDocument doc;
  XmlLoadFile(doc, path, TIXML_ENCODING_UTF8);
  d.timelines.clear();
  // Each message is itself the format string for the file name, so it must contain one %s and no
  // other conversion.
  auto fail = [&d](const char* message) {
    LogWrite(StrPrintf(message, d.fileName.CStr()));
    return false;
  };

  const TiXmlElement* root = doc.FirstChildElement();
  if (!root) return fail("Animation %s does not contain a sequence node");
  d.sequenceName = str(Attr(root, "name"));
  d.sequenceSource = str(Attr(root, "source"));

  const TiXmlElement* img = root->FirstChildElement("img");
  if (!img) return fail("Animation %s does not contain an img node");
  // regx decides for the pair: without it both values stay as they were, and with it a missing
  // regy reads as 0.
  if (Attr(img, "regx")) {
    d.imageRegX = AtoiAttr(img, "regx");
    d.imageRegY = AtoiAttr(img, "regy");
  }
  if (Attr(img, "w")) d.imageWidth = AtoiAttr(img, "w");
  if (Attr(img, "h")) d.imageHeight = AtoiAttr(img, "h");
  d.imageName = str(Attr(img, "name"));
  d.maskName = str(Attr(img, "mask"));

  const TiXmlElement* list = root->FirstChildElement("framelist");
  if (!list) return fail("Animation %s does not contain a framelist node");
  int count = CountChildren(list, "frame");
  if (count == 0) return fail("Animation %s does not contain any frames!");

  // Sized in full before the loop, so the reference f and the look back at frame n - 1 stay valid
  // while the frames are filled in.
  d.frames.assign(size_t(count), TAnimationFrame());
  d.frameCount = d.maxFrameWidth = d.maxFrameHeight = 0;
  int n = 0;
  for (const TiXmlElement* e = list->FirstChildElement("frame"); e; e = e->NextSiblingElement("frame"), ++n) {
    TAnimationFrame& f = d.frames[size_t(n)];
    f.x = AtoiAttr(e, "x"), f.y = AtoiAttr(e, "y"), f.w = AtoiAttr(e, "w"), f.h = AtoiAttr(e, "h");
    f.name = str(Attr(e, "name"));
    const char* alpha = Attr(e, "alpha");
    f.alpha = HasText(alpha) ? str(alpha).ToFloat() : 1.0f;
    // A frame without regx takes the previous frame's point, which may itself be inherited, so a
    // value carries on until some frame gives its own. Frame 0 keeps the defaults. The xform below
    // follows the same rule, but alpha does not: it falls back to 1.
    if (Attr(e, "regx")) {
      f.regX = AtoiAttr(e, "regx");
      f.regY = AtoiAttr(e, "regy");
    } else if (n > 0) {
      f.regX = d.frames[size_t(n - 1)].regX;
      f.regY = d.frames[size_t(n - 1)].regY;
    }
    if (const char* xform = Attr(e, "xform")) {
      // Starts from the frame's defaults, so an xform with fewer than six values leaves the others
      // at those and not at the previous frame's.
      float v[6] = {f.a, f.b, f.c, f.d, f.tx, f.ty};
      ParseXform(xform, v);
      f.a = v[0], f.b = v[1], f.c = v[2], f.d = v[3], f.tx = v[4], f.ty = v[5];
    } else if (n > 0) {
      const TAnimationFrame& p = d.frames[size_t(n - 1)];
      f.a = p.a, f.b = p.b, f.c = p.c, f.d = p.d, f.tx = p.tx, f.ty = p.ty;
    }
    d.maxFrameWidth = std::max(d.maxFrameWidth, f.w);
    d.maxFrameHeight = std::max(d.maxFrameHeight, f.h);
    f.anchorCount = CountChildren(e, "anchor");
    for (const TiXmlElement* a = e->FirstChildElement("anchor"); a; a = a->NextSiblingElement("anchor"))
      f.anchors.push_back(TAnimationAnchor{str(Attr(a, "name")), AtoiAttr(a, "x"), AtoiAttr(a, "y")});
    d.frameCount = n + 1;
  }

  std::shared_ptr<TAnimatedTexture> self = Self();
  if (root->FirstChildElement("timeline")) {
    for (const TiXmlElement* e = root->FirstChildElement("timeline"); e; e = e->NextSiblingElement("timeline")) {
      TKeyFramedAnimationPtr t = ReadTimeline(e);
      t->SetTexture(self);
      // Timelines are keyed by name: a second one with the same name replaces the first.
      d.timelines[t->GetName()] = t;
    }
  } else {
    MakeDefaultTimeline();
  }

  if (ScriptElementSetting()) {
    if (const TiXmlElement* script = root->FirstChildElement("script")) {
      const char* text = Attr(script, "luascript");
      d.scriptText = str(HasText(text) ? text : script->GetText());
    }
  }
  return true;
}

TKeyFramedAnimationPtr TAnimatedTexture::ReadTimeline(const TiXmlElement* element) {
  const char* nameAttr = Attr(element, "name");
  str name = HasText(nameAttr) ? str(nameAttr) : str("main");
  int frameTime = str(Attr(element, "frametime")).ToInt();
  auto t = std::make_shared<TKeyFramedAnimation>(name, frameTime);
  for (const TiXmlElement* e = element->FirstChildElement("keyframe"); e; e = e->NextSiblingElement("keyframe")) {
    T2dKeyFrame k;
    const char* frame = Attr(e, "frame");
    if (HasText(frame)) {
      // Frames count from 1 in the file and from 0 in memory: "3" becomes 2.
      k.frame = str(frame).ToInt() - 1;
      k.kind = T2dKeyFrame::ShowFrame;
    }
    k.name = str(Attr(e, "name"));
    static const struct {
      const char* attr;
      int32_t kind;
      bool resetsFrame;
    } kActions[] = {{"jumpto", T2dKeyFrame::Jump, true},
                    {"switchtotimeline", T2dKeyFrame::SwitchTimeline, true},
                    {"lua", T2dKeyFrame::Lua, false},
                    {"comment", T2dKeyFrame::Comment, false}};
    // The first action that has text, in table order, wins and replaces ShowFrame. With a frame of
    // "4", a lua attribute gives the kind Lua and keeps frame 3, while jumpto gives the kind Jump
    // and frame 0.
    for (const auto& action : kActions) {
      const char* text = Attr(e, action.attr);
      if (!HasText(text)) continue;
      k.kind = action.kind;
      k.text = str(text);
      if (action.resetsFrame) k.frame = 0;
      break;
    }
    k.time = T2dKeyFrame::NotGiven;
    const char* time = Attr(e, "time");
    if (HasText(time)) k.time = str(time) == str("pause") ? T2dKeyFrame::Pause : str(time).ToInt();
    t->GetKeyFrames().PushBack(k);
  }
  // Runs once the list is complete, so that a jump can refer to a keyframe further on.
  t->ResolveJumps();
  return t;
}

// Shows the frames in order, with one keyframe for each and 50 as the timeline's frame time. The
// loop runs to frameCount, so both readers call this only after their frames are in. The frame
// numbers are zero-based here and need no adjustment.
void TAnimatedTexture::MakeDefaultTimeline() {
  TAnimatedTextureData& d = GetData();
  auto t = std::make_shared<TKeyFramedAnimation>(str("main"), 50);
  d.timelines[str("main")] = t;
  for (int i = 0; i < d.frameCount; ++i) {
    T2dKeyFrame k;
    k.time = T2dKeyFrame::NotGiven;
    k.frame = i;
    k.kind = T2dKeyFrame::ShowFrame;
    t->GetKeyFrames().PushBack(k);
  }
  t->UpdateDuration();
  t->SetTexture(Self());
}

bool TAnimatedTexture::ReadOldScript(const str& path) {
  TFileHandle* file = FileOpen(path, FileModeRead);
  if (!file) {
    LogWrite(StrPrintf("Animation %s could not be opened", GetData().fileName.CStr()));
    return false;
  }
  TAnimatedTextureData& d = GetData();
  TAnmReader in(file);
  // A lambda, so that its many early returns all come back to the one FileClose below. On failure
  // the description keeps whatever was read up to that point.
  auto read = [&]() -> bool {
    if (!in.Tag("ANIM")) return false;
    in.Int();
    int32_t version = in.Int();
    if (!in.String(d.sequenceName) || !in.String(d.sequenceSource)) return false;
    if (!in.Tag("IMGN")) return false;
    // The comma operator evaluates from left to right, so the values are taken in file order; as
    // arguments of a single call their order would not be fixed.
    d.imageRegX = in.Int(), d.imageRegY = in.Int(), d.imageWidth = in.Int(), d.imageHeight = in.Int();
    // Version 1 has four more floats here. They are read and dropped to bring the position to the
    // image name.
    if (version == 1)
      for (int i = 0; i < 4; ++i) in.Float();
    if (!in.String(d.imageName) || !in.String(d.maskName)) return false;
    if (!in.Tag("FRMS")) return false;
    int32_t count = in.Int();
    // A frame record takes at least its twelve numbers, the alpha and two counts.
    const int64_t minRecord = 12 * 4 + (version > 1 ? 4 : 0) + 8;
    // Version 1 needs at least 48 + 8 = 56 bytes a frame, later versions 60. The product is taken
    // in 64 bits because a count of 100,000,000 gives 5,600,000,000, which does not fit in 32.
    if (count < 0 || int64_t(count) * minRecord > in.Left()) return false;
    d.frames.assign(size_t(count), TAnimationFrame());
    d.frameCount = count;
    d.maxFrameWidth = d.maxFrameHeight = 0;
    for (TAnimationFrame& f : d.frames) {
      f.regX = in.Int(), f.regY = in.Int(), f.x = in.Int(), f.y = in.Int(), f.w = in.Int(), f.h = in.Int();
      if (version > 1) f.alpha = in.Float();
      f.a = in.Float(), f.b = in.Float(), f.c = in.Float(), f.d = in.Float(), f.tx = in.Float(), f.ty = in.Float();
      if (!in.String(f.name)) return false;
      int32_t anchors = in.Int();
      // An anchor takes at least twelve bytes: x, y and the length of its name.
      if (anchors < 0 || int64_t(anchors) * 12 > in.Left()) return false;
      f.anchorCount = anchors;
      f.anchors.resize(size_t(anchors));
      for (TAnimationAnchor& a : f.anchors) {
        a.x = in.Int(), a.y = in.Int();
        if (!in.String(a.name)) return false;
      }
      d.maxFrameWidth = std::max(d.maxFrameWidth, f.w);
      d.maxFrameHeight = std::max(d.maxFrameHeight, f.h);
    }
    // The format has no timelines; a file without a script chunk gets the default one.
    if (in.Tag("SCRP")) {
      if (!in.String(d.scriptText)) return false;
    } else {
      // Also reached when the file ends after the frames, as the tag read then comes up short.
      MakeDefaultTimeline();
    }
    return true;
  };
  bool ok = read();
  FileClose(file);
  if (!ok) LogWrite(StrPrintf("Animation %s is not a valid animation file", d.fileName.CStr()));
  return ok;
}

}  // namespace QB50

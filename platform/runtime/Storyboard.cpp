#include "platform/runtime/Storyboard.h"

#include <expat.h>

#include <cstring>
#include <map>

#include "platform/foundation/Quote.h"
#include "platform/foundation/RegularFile.h"

namespace {

constexpr std::size_t kMaxStoryboardBytes = 1u << 20;

struct ParseState {
  XML_Parser parser;
  std::string initialViewController;
  bool sawDocument = false;
  std::string currentController;  // id of the enclosing view controller
  int controllerDepth = -1;
  int depth = 0;
  std::map<std::string, std::string> viewOfController;
  std::string error;
};

const char* attribute(const XML_Char** attrs, const char* name) {
  for (int i = 0; attrs[i]; i += 2)
    if (std::strcmp(attrs[i], name) == 0) return attrs[i + 1];
  return nullptr;
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto& s = *static_cast<ParseState*>(data);
  ++s.depth;
  if (s.depth == 1) {
    if (std::strcmp(name, "document") != 0) {
      s.error = std::string("root element is <") + name + ">, not <document>";
      XML_StopParser(s.parser, XML_FALSE);
      return;
    }
    s.sawDocument = true;
    if (auto v = attribute(attrs, "initialViewController")) s.initialViewController = v;
    return;
  }
  if (std::strcmp(name, "viewController") == 0 && s.controllerDepth < 0) {
    if (auto id = attribute(attrs, "id")) {
      s.currentController = id;
      s.controllerDepth = s.depth;
    }
  } else if (std::strcmp(name, "view") == 0 && s.controllerDepth >= 0) {
    auto key = attribute(attrs, "key");
    auto id = attribute(attrs, "id");
    if (key && std::strcmp(key, "view") == 0 && id &&
        !s.viewOfController.count(s.currentController))
      s.viewOfController[s.currentController] = id;
  }
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  auto& s = *static_cast<ParseState*>(data);
  if (s.depth == s.controllerDepth) {
    s.controllerDepth = -1;
    s.currentController.clear();
  }
  --s.depth;
}

void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  auto& s = *static_cast<ParseState*>(data);
  s.error = "entity declarations are not accepted";
  XML_StopParser(s.parser, XML_FALSE);
}

}  // namespace

StoryboardLoadResult loadStoryboardInitialView(const std::string& path) {
  const RegularFile file = RegularFile::read(path, kMaxStoryboardBytes);
  if (!file) return {std::nullopt, file.failure(quote(path))};
  const std::string& text = file.bytes;

  ParseState s;
  s.parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, onStart, onEnd);
  XML_SetEntityDeclHandler(s.parser, onEntityDecl);
  XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  auto status = XML_Parse(s.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
  if (status != XML_STATUS_OK && s.error.empty())
    s.error = std::string(XML_ErrorString(XML_GetErrorCode(s.parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(s.parser));
  XML_ParserFree(s.parser);

  if (!s.error.empty()) return {std::nullopt, quote(path) + ": " + s.error};
  if (s.initialViewController.empty())
    return {std::nullopt, quote(path) + ": no initial view controller"};
  auto it = s.viewOfController.find(s.initialViewController);
  if (it == s.viewOfController.end())
    return {std::nullopt,
            path + ": the initial view controller " + s.initialViewController + " has no view"};
  return {StoryboardInitialView{s.initialViewController, it->second}, {}};
}

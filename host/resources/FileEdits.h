#pragma once

#include <ZKFramework/Core/Answer.h>

#include <cstddef>
#include <string>
#include <vector>

// The changes the "files" resource makes on the file system, each run on the
// file-system pool and answered with the item it leaves ({"path"}, with
// "pathBytes" for a name that is not UTF-8) or an error whose message says
// why, for the user: 400 when a name is taken, 404 when the item (or the
// trash's record of it) is missing, 403 when the folder may not be changed.
namespace FileEdits {

// Items one trash or restore request names, at most.
constexpr std::size_t MaxItems = 1000;

// The answer of a request about several items: {"items": [...]}, each
// item's answer's record with its "status" (200, or the error's).
ZK::Answer itemsAnswer(const std::vector<ZK::Answer>& answers);

// Whether a name the user gave can name an item in a folder: not empty, at
// most NAME_MAX bytes, no "/" or NUL, not "." or "..".
bool isItemName(const std::string& name);

// The answer naming an item.
ZK::Answer itemAnswer(const std::string& path);
// The answer naming an item moved to the trash, with the name of the
// trash's record of it ("trashRecord", when found) for restore.
ZK::Answer trashedAnswer(const std::string& path, const std::string& record);

// Gives the item a new name in its folder; an item that has the name already
// is replaced only with overwrite (a change of letter case on a file system
// that ignores case is no replacement).
ZK::Answer rename(const std::string& path, const std::string& name, bool overwrite);

// Makes a new folder of the name in the folder.
ZK::Answer makeFolder(const std::string& folder, const std::string& name);

// Puts the item last moved to the trash from path back in its place; with
// a record (the "trashRecord" trashing answered), that one.
ZK::Answer restore(const std::string& path, const std::string& record);

} // namespace FileEdits

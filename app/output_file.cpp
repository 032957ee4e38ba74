/*
 * Reports the first pair of named output paths that end at one file, so no two outputs of a run
 * share a file. Each path is resolved once into an identity, then every pair is compared: files
 * that exist by device and inode, missing ones by normalised path.
 */
#include "app/output_file.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/system/replace_file.h"

namespace vortelle::app {

namespace fs = std::filesystem;

std::optional<std::string> SameFileConflict(const std::vector<NamedPath>& paths) {
    struct Identity {
        bool exists = false;
        bool characterDevice = false;
        dev_t device = 0;
        ino_t inode = 0;
        fs::path normal;
    };
    auto identify = [](const std::string& path) {
        Identity id;
        // Links are followed first, so a link and its target compare equal even before the target
        // exists.
        const std::string resolved = platform::FollowLinks(path).path;
        struct stat st {};
        if (::stat(resolved.c_str(), &st) == 0) {
            id.exists = true;
            id.characterDevice = S_ISCHR(st.st_mode);
            id.device = st.st_dev;
            id.inode = st.st_ino;
        }
        std::error_code ec;
        id.normal = fs::weakly_canonical(fs::absolute(resolved, ec), ec).lexically_normal();
        // If ec reports an error, the lexical form of the resolved path is used instead of the
        // canonical one.
        if (ec) id.normal = fs::path(resolved).lexically_normal();
        return id;
    };
    std::vector<Identity> ids;
    // Empty paths get a default identity so that ids stays aligned by index with paths.
    for (const NamedPath& p : paths) ids.push_back(p.path.empty() ? Identity{} : identify(p.path));
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t j = i + 1; j < paths.size(); ++j) {
            if (paths[i].path.empty() || paths[j].path.empty()) continue;
            const Identity& a = ids[i];
            const Identity& b = ids[j];
            // An existing path and a missing one never match; equal inodes on a character device
            // are allowed.
            const bool same = a.exists && b.exists
                                  ? a.device == b.device && a.inode == b.inode && !a.characterDevice
                                  : !a.exists && !b.exists && a.normal == b.normal;
            if (same)
                return paths[i].role + " and " + paths[j].role + " name the same file '" + paths[j].path + "'";
        }
    return std::nullopt;
}

}  // namespace vortelle::app

// The source tree's structure as its includes draw it: no cycle between folders, none
// between the files of one folder, the layers below the windows free of each other's upper
// layers, and the skin a leaf of the user interface. A file and its header count as one
// (ui/skin/SkinList.h and .cpp are "ui/skin/SkinList").

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
/// The folders of the product's own code; tests, benchmarks and fuzzers sit above them all.
const std::vector<std::string> kSourceFolders = {"proto", "util",   "config", "net",
                                                 "trade", "server", "ui",     "app"};

using Graph = std::map<std::string, std::set<std::string>>;

bool IsOwnModule(const std::string& path)
{
    return std::any_of(kSourceFolders.begin(), kSourceFolders.end(),
                       [&](const std::string& folder) { return path.rfind(folder + "/", 0) == 0; });
}

std::string ModuleOf(const fs::path& relative)
{
    fs::path module = relative;
    module.replace_extension();
    return module.generic_string();
}

std::string FolderOf(const std::string& module)
{
    return fs::path(module).parent_path().generic_string();
}

/// Module -> the modules of the tree it includes.
Graph ReadIncludes(const fs::path& root)
{
    static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    Graph graph;
    for (const std::string& folder : kSourceFolders) {
        const fs::path top = root / folder;
        if (!fs::is_directory(top))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() ||
                (path.extension() != ".h" && path.extension() != ".cpp"))
                continue;
            const std::string module = ModuleOf(fs::relative(path, root));
            graph[module];
            std::ifstream in(path);
            std::string line;
            std::smatch match;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, match, include))
                    continue;
                const std::string target = ModuleOf(fs::path(match[1].str()));
                if (target != module && IsOwnModule(target))
                    graph[module].insert(target);
            }
        }
    }
    return graph;
}

/// Every cycle of the graph, each as its nodes (a strongly connected part of two or more).
std::vector<std::vector<std::string>> Cycles(const Graph& graph)
{
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> cycles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        index[node] = low[node] = next++;
        stack.push_back(node);
        onStack.insert(node);
        const auto edges = graph.find(node);
        if (edges != graph.end()) {
            for (const std::string& target : edges->second) {
                if (!index.count(target)) {
                    visit(target);
                    low[node] = std::min(low[node], low[target]);
                } else if (onStack.count(target)) {
                    low[node] = std::min(low[node], index[target]);
                }
            }
        }
        if (low[node] != index[node])
            return;
        std::vector<std::string> part;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            part.push_back(member);
        } while (member != node);
        if (part.size() > 1) {
            std::sort(part.begin(), part.end());
            cycles.push_back(part);
        }
    };
    for (const auto& [node, edges] : graph) {
        if (!index.count(node))
            visit(node);
    }
    return cycles;
}

/// The folders' graph: an edge wherever a module includes one of another folder.
Graph FolderGraph(const Graph& modules)
{
    Graph folders;
    for (const auto& [module, targets] : modules) {
        for (const std::string& target : targets) {
            if (FolderOf(module) != FolderOf(target))
                folders[FolderOf(module)].insert(FolderOf(target));
        }
    }
    return folders;
}

class IncludeGraphTest : public ::testing::Test
{
protected:
    const Graph m_modules = ReadIncludes(HALVORN_SOURCE_DIR);
};

TEST_F(IncludeGraphTest, TheTreeIsRead)
{
    ASSERT_TRUE(m_modules.count("net/ClientUtil"));
    EXPECT_TRUE(m_modules.at("net/ClientUtil").count("net/TcpExchange"));
}

TEST_F(IncludeGraphTest, NoCycleBetweenFilesOrBetweenFolders)
{
    EXPECT_EQ(Cycles(m_modules), std::vector<std::vector<std::string>>{});
    EXPECT_EQ(Cycles(FolderGraph(m_modules)), std::vector<std::vector<std::string>>{});
}

// Each layer includes only the layers below it: util at the bottom, then config, net and
// trade (the Qt-free core), the demo server beside trade, then the windows and start-up.
TEST_F(IncludeGraphTest, EachLayerIncludesOnlyTheLayersBelowIt)
{
    const std::map<std::string, std::set<std::string>> allowed = {
        {"util", {}},
        {"config", {"util"}},
        {"net", {"util", "config", "proto"}},
        {"trade", {"util", "config", "net", "proto"}},
        {"server", {"util", "net", "proto"}},
    };
    for (const auto& [module, targets] : m_modules) {
        const std::string layer = module.substr(0, module.find('/'));
        const auto rule = allowed.find(layer);
        if (rule == allowed.end())
            continue;
        for (const std::string& target : targets) {
            const std::string below = target.substr(0, target.find('/'));
            if (below != layer) {
                EXPECT_TRUE(rule->second.count(below)) << module << " includes " << target;
            }
        }
    }
}

TEST_F(IncludeGraphTest, TheSkinDependsOnNothingElseOfTheUserInterface)
{
    for (const auto& [module, targets] : m_modules) {
        if (module.rfind("ui/skin/", 0) != 0)
            continue;
        for (const std::string& target : targets) {
            EXPECT_FALSE(target.rfind("ui/", 0) == 0 && target.rfind("ui/skin/", 0) != 0)
                << module << " includes " << target;
        }
    }
}
} // namespace

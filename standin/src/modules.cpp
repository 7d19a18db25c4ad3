// Run-time loading of modules: the stand-in's own libraries by name, else a
// shared library found as Windows looks for one.
#include "standin/synch.h"

#include "standin/machine.h"
#include "standin/src/wide.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace standin {

namespace {

struct BuiltinModule
{
    QString name;
    QList<BuiltinFunction> functions;
};

// Guards the map. Callers keep using an entry after releasing it, which works because entries are
// not erased.
std::mutex g_moduleMutex;
// Nodes of a map stay put: the module handle is the address of its entry.
std::map<QString, BuiltinModule> &builtinModules()
{
    static std::map<QString, BuiltinModule> m;
    return m;
}

// Folder, case and a .dll ending do not count: C:\Lib\Foo.DLL and foo both give "foo".
QString moduleName(const QString &file)
{
    QString n = file.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1).toLower();
    if (n.endsWith(QLatin1String(".dll")))
        n.chop(4);
    return n;
}

// A library as Windows looks for it: in the running executable's folder
// first, then where the loader looks by default. A file found beside the
// program is the one taken, whether or not it loads.
void *openLibrary(const QString &name)
{
    // The name arrives in lower case, so "foo" looks for libfoo.so and the file on disk must be
    // spelled that way.
    const QString file = QStringLiteral("lib%1.so").arg(name);
    const QString ownFolder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    const QString beside = ownFolder + QLatin1Char('/') + file;
    if (QFileInfo::exists(beside))
        return ::dlopen(QFile::encodeName(beside).constData(), RTLD_NOW);
    // Without a slash in the name, dlopen goes through its own search path.
    return ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW);
}

// Compares addresses and does not look behind the handle, so a handle from dlopen can be passed
// too and gives null.
BuiltinModule *builtinOf(HMODULE module)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    for (auto &entry : builtinModules()) {
        if (reinterpret_cast<HMODULE>(&entry.second) == module)
            return &entry.second;
    }
    return nullptr;
}

} // namespace

bool registerBuiltinModule(const char *name, const BuiltinFunction *functions, int count)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    const QString key = QString::fromLatin1(name).toLower();
    // Registering a name again refills the same entry, so a handle given out earlier stays valid
    // and sees the new functions.
    BuiltinModule &m = builtinModules()[key];
    m.name = key;
    m.functions.clear();
    for (int i = 0; i < count; ++i)
        m.functions.append(functions[i]);
    return true;
}

} // namespace standin

using namespace standin;

extern "C" {

// A registered module wins over a library file of the same name. Both outcomes are journalled, and
// a failure to find or load the module is reported as ERROR_MOD_NOT_FOUND.
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName)
{
    const QString file = fromWide(fileName);
    const QString name = moduleName(file);
    if (name.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BuiltinModule *builtin = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        auto it = builtinModules().find(name);
        if (it != builtinModules().end())
            builtin = &it->second;
    }
    HMODULE result = nullptr;
    if (builtin) {
        // The world can declare a registered module absent. Its file is then not searched for on
        // disk, so the load fails.
        if (!World::get(QStringLiteral("modules.%1.missing").arg(name)).toBool())
            result = reinterpret_cast<HMODULE>(builtin);
    } else {
        result = reinterpret_cast<HMODULE>(openLibrary(name));
    }
    journal(QStringLiteral("module.load"),
            QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("ok"), result != nullptr}});
    if (!result)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return result;
}

// Serves two kinds of handle: a registered module is searched by exact, case-sensitive name in its
// own list, and other handles go to dlsym.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module || !procName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (BuiltinModule *builtin = builtinOf(module)) {
        const QString proc = QString::fromLatin1(procName);
        // Functions named in this array are reported as not found although they are registered. It
        // is looked up on each call, so a change to the world takes effect at the next one.
        const QJsonArray lacks = World::get(QStringLiteral("modules.%1.lacks").arg(builtin->name)).toArray();
        if (!lacks.contains(QJsonValue(proc))) {
            for (const BuiltinFunction &f : builtin->functions) {
                if (proc == QLatin1String(f.name))
                    return f.address;
            }
        }
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void *sym = ::dlsym(reinterpret_cast<void *>(module), procName);
    if (!sym)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(sym);
}

BOOL WINAPI FreeLibrary(HMODULE module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Registered modules are not reference-counted: freeing one does nothing and its handle
    // remains usable. For other handles dlclose gives back one reference.
    if (builtinOf(module))
        return TRUE;
    return ::dlclose(reinterpret_cast<void *>(module)) == 0 ? TRUE : FALSE;
}

} // extern "C"

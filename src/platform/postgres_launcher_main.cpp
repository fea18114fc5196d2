// postgres-launcher.exe, Windows only: what the panel starts in place of the PostgreSQL server. It
// lies beside postgres.exe in runtime\postgres\bin\, runs it with its own arguments and stands in
// for it: it waits for it and exits with its exit code.
//
// The server refuses to run with administrative rights, and an elevated panel (Run as
// administrator, or any program under Wine) has them. pg_ctl and initdb get around that by
// starting the server with a restricted token; so does the launcher, the same way: Administrators
// and Power Users deny-only and every privilege dropped but the two the server uses.
//
// The server and every process it starts run in a job object that ends them all when its last
// handle closes, and the launcher holds the only one: however the launcher ends (the supervisor
// forcing it down with TerminateProcess, a crash), no backend is left behind to hold the data
// folder's shared memory and keep the next server from starting.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

void report(const char *what, DWORD error) {
    std::fprintf(stderr, "postgres-launcher: %s: error code %lu\n", what,
                 static_cast<unsigned long>(error));
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : _handle(handle) {}
    Handle(Handle &&other) noexcept
        : _handle(std::exchange(other._handle, nullptr)) {}
    Handle &operator=(Handle &&) = delete;
    ~Handle() {
        if (_handle && _handle != INVALID_HANDLE_VALUE)
            CloseHandle(_handle);
    }
    HANDLE get() const { return _handle; }
    HANDLE *receive() { return &_handle; }
    explicit operator bool() const { return _handle && _handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE _handle = nullptr;
};

class Sid {
public:
    explicit Sid(DWORD alias) {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, alias, 0, 0, 0, 0, 0, 0,
                                      &_sid))
            _sid = nullptr;
    }
    Sid(const Sid &) = delete;
    Sid &operator=(const Sid &) = delete;
    ~Sid() {
        if (_sid)
            FreeSid(_sid);
    }
    PSID get() const { return _sid; }

private:
    PSID _sid = nullptr;
};

// The server's process once it runs, for the console handler's thread.
std::atomic<HANDLE> server{nullptr};

// The launcher shares its console with the server, which takes Ctrl+C, Ctrl+Break, closing the
// console and shutting Windows down as its request for a fast shutdown. The launcher lets the
// server have that shutdown: it keeps waiting for the server instead of ending (and ending the
// server through the job before it is done).
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the launcher when this returns, and after 5 seconds in any case.
        if (const HANDLE process = server.load())
            WaitForSingleObject(process, 4500);
        return TRUE;
    default:
        return FALSE;
    }
}

std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Appends `argument` to a command line so that the server's C runtime (and CommandLineToArgvW)
// reads it back unchanged: quoted when empty or holding blanks or quotes; inside quotes, a quote
// is escaped by a backslash and the backslashes before it and before the closing quote are
// doubled. Other backslashes stand for themselves.
void appendArgument(std::wstring &line, const std::wstring &argument) {
    line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto c = argument.begin();; ++c) {
        std::size_t backslashes = 0;
        for (; c != argument.end() && *c == L'\\'; ++c)
            ++backslashes;
        if (c == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        line.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        line += *c;
    }
    line += L'"';
}

// As the server itself decides that it runs with administrative rights. When the check cannot be
// made, the token is restricted anyway: the server runs the same under a restricted token.
bool hasAdministrativeRights() {
    const Sid administrators(DOMAIN_ALIAS_RID_ADMINS);
    const Sid powerUsers(DOMAIN_ALIAS_RID_POWER_USERS);
    BOOL isAdministrator = FALSE;
    BOOL isPowerUser = FALSE;
    if (!administrators.get() || !powerUsers.get() ||
        !CheckTokenMembership(nullptr, administrators.get(), &isAdministrator) ||
        !CheckTokenMembership(nullptr, powerUsers.get(), &isPowerUser))
        return true;
    return isAdministrator || isPowerUser;
}

// GetTokenInformation into a buffer of the size it asks for; empty on failure.
std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size))
        buffer.clear();
    return buffer;
}

// Every privilege of `token` but "lock pages in memory" (the server's huge pages) and "bypass
// traverse checking", as pg_ctl drops them; nothing when they cannot be read.
std::optional<std::vector<LUID_AND_ATTRIBUTES>> privilegesToDrop(HANDLE token) {
    LUID lockMemory = {};
    LUID changeNotify = {};
    const std::vector<unsigned char> buffer = tokenInformation(token, TokenPrivileges);
    if (buffer.empty() || !LookupPrivilegeValueW(nullptr, SE_LOCK_MEMORY_NAME, &lockMemory) ||
        !LookupPrivilegeValueW(nullptr, SE_CHANGE_NOTIFY_NAME, &changeNotify))
        return std::nullopt;
    std::vector<LUID_AND_ATTRIBUTES> drop;
    const auto *privileges = reinterpret_cast<const TOKEN_PRIVILEGES *>(buffer.data());
    const auto same = [](const LUID &a, const LUID &b) {
        return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
    };
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES &privilege = privileges->Privileges[i];
        if (!same(privilege.Luid, lockMemory) && !same(privilege.Luid, changeNotify))
            drop.push_back(privilege);
    }
    return drop;
}

// An elevated token's default DACL grants Administrators and SYSTEM, not the user; with
// Administrators deny-only the server could not open the pipes, events and processes it makes
// itself. The user is granted full access to them, as pg_ctl does.
bool grantUserByDefault(HANDLE token) {
    const std::vector<unsigned char> user = tokenInformation(token, TokenUser);
    const std::vector<unsigned char> current = tokenInformation(token, TokenDefaultDacl);
    if (user.empty() || current.empty())
        return false;
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid;
    const PACL dacl = reinterpret_cast<const TOKEN_DEFAULT_DACL *>(current.data())->DefaultDacl;
    ACL_SIZE_INFORMATION size = {};
    if (!dacl || !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))
        return false;
    const DWORD length =
        size.AclBytesInUse + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid) - sizeof(DWORD);
    std::vector<DWORD> buffer((length + sizeof(DWORD) - 1) / sizeof(DWORD));
    const auto acl = reinterpret_cast<PACL>(buffer.data());
    if (!InitializeAcl(acl, length, ACL_REVISION))
        return false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace) ||
            !AddAce(acl, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER *>(ace)->AceSize))
            return false;
    }
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE, GENERIC_ALL, sid))
        return false;
    TOKEN_DEFAULT_DACL updated = {acl};
    return SetTokenInformation(token, TokenDefaultDacl, &updated, sizeof updated);
}

// Makes `restricted` the launcher's own token with Administrators and Power Users deny-only and
// the privileges dropped. False on failure (reported).
bool restrictedToken(Handle &restricted) {
    Handle own;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, own.receive())) {
        report("could not open the process token", GetLastError());
        return false;
    }
    const Sid administrators(DOMAIN_ALIAS_RID_ADMINS);
    const Sid powerUsers(DOMAIN_ALIAS_RID_POWER_USERS);
    if (!administrators.get() || !powerUsers.get()) {
        report("could not allocate the group SIDs", GetLastError());
        return false;
    }
    SID_AND_ATTRIBUTES denied[2] = {{administrators.get(), 0}, {powerUsers.get(), 0}};
    // Without the list, every privilege but "bypass traverse checking" goes.
    std::optional<std::vector<LUID_AND_ATTRIBUTES>> dropped = privilegesToDrop(own.get());
    const DWORD flags = dropped ? 0 : DISABLE_MAX_PRIVILEGE;
    if (!dropped)
        dropped.emplace();
    if (!CreateRestrictedToken(own.get(), flags, 2, denied, DWORD(dropped->size()), dropped->data(),
                               0, nullptr, restricted.receive())) {
        report("could not create a restricted token", GetLastError());
        return false;
    }
    if (!grantUserByDefault(restricted.get()))
        report("could not add the user to the restricted token's default DACL", GetLastError());
    return true;
}

// A job that ends every process in it when its last handle closes, and ends a process that
// crashes at once instead of holding it for an error report (the server notices the crash and
// recovers). Empty on failure.
Handle killOnCloseJob() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (job && SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits))
        return job;
    report("could not create a job object", GetLastError());
    return Handle();
}

HANDLE inheritable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle ? handle : INVALID_HANDLE_VALUE;
}

} // namespace

int wmain() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);

    const std::wstring self = ownPath();
    const std::size_t slash = self.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        report("could not find the launcher's own folder", GetLastError());
        return 1;
    }
    const std::wstring program = self.substr(0, slash + 1) + L"postgres.exe";

    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) {
        report("could not read the command line", GetLastError());
        return 1;
    }
    // The server finds its own files through its program's path: the full one comes first.
    std::wstring line = L"\"" + program + L"\"";
    for (int i = 1; i < argc; ++i)
        appendArgument(line, argv[i]);
    LocalFree(argv);

    Handle restricted;
    if (hasAdministrativeRights() && !restrictedToken(restricted))
        return 1;
    const Handle job = killOnCloseJob();

    // The server writes where the launcher writes and shares its console (and with it the
    // console's Ctrl+C); a launcher without a console gives it none either, rather than a window.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    DWORD consoleProcess = 0;
    const bool console = GetConsoleProcessList(&consoleProcess, 1) != 0;
    const DWORD flags = CREATE_SUSPENDED | (console ? 0 : CREATE_NO_WINDOW);
    PROCESS_INFORMATION started = {};
    const BOOL created =
        restricted
            ? CreateProcessAsUserW(restricted.get(), program.c_str(), line.data(), nullptr, nullptr,
                                   TRUE, flags, nullptr, nullptr, &startup, &started)
            : CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                             nullptr, &startup, &started);
    if (!created) {
        report("could not start postgres.exe", GetLastError());
        return 1;
    }
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
    // Put in the job before it runs, so that every process it starts is in the job too. Should
    // that fail, the server still runs: serving comes first.
    if (job && !AssignProcessToJobObject(job.get(), process.get()))
        report("could not put the server into the job object", GetLastError());
    server.store(process.get());
    if (ResumeThread(thread.get()) == DWORD(-1)) {
        report("could not resume the server", GetLastError());
        TerminateProcess(process.get(), 1);
        return 1;
    }

    WaitForSingleObject(process.get(), INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.get(), &status);
    // Closing the job at exit ends whatever the server left running.
    return int(status);
}

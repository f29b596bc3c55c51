// The registry through the Windows calls: types and sizes, names, views,
// handles, deletion, enumeration, and a second process writing. The same
// tests run against the system's registry on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/registry_values.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "tests/support/registry_sandbox.h"

namespace {

using registrytest::Bytes;
using registrytest::dwordBytes;
using registrytest::query;
using registrytest::setText;
using registrytest::setValue;
using registrytest::textBytes;

// Each test writes through setText or setValue, which create the key on the way, and reads back
// through query, which opens a handle of its own, so a result never rests on the writer's handle.
// subkeysOf and the two value listings turn the enumeration calls into lists that can be compared
// whole. Tests open a RegKey themselves where a handle's rights, buffer sizes or lifetime matter.
// Nearly all of them work below this one key and compare complete lists, so they need it to start
// out empty. Three tests return early where knownWineGap reports that Wine behaves differently.
const WString kKey = WIDE("Software\\Veltrano\\RegistryTest");

class RegistryStore : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for every test, so this member is constructed before the test
  // body runs and destroyed after it. Nothing calls it by name; its lifetime is what counts.
  testsupport::RegistrySandbox sandbox;
};

// Lists the direct subkeys in the order the enumeration gives them. A key that cannot be opened
// yields an empty list, the same as a key without subkeys, so compare the result with a list that
// has names in it.
std::vector<WString> subkeysOf(HKEY root, const WString& key) {
  std::vector<WString> names;
  kdms::RegKey opened;
  if (opened.open(root, key.c_str(), KEY_READ) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256] = {};
    // The size goes in as the room in units, terminator included, and comes out as the name's
    // length without it. It has to be set again on each turn: after "Ab" it would be 2, too little
    // for the next two-letter name. Key names have at most 255 units, so 256 is enough.
    DWORD size = 256;
    if (RegEnumKeyExW(opened.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.emplace_back(name, size);
  }
  return names;
}

// In the order the key gives them.
std::vector<WString> valueNamesInOrder(HKEY root, const WString& key) {
  std::vector<WString> names;
  kdms::RegKey opened;
  if (opened.open(root, key.c_str(), KEY_READ) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    // Value names can be far longer than key names. One of more than 255 units would make the call
    // fail here and end the list early, so tests that use this helper need short names.
    WCHAR name[256] = {};
    DWORD size = 256;
    if (RegEnumValueW(opened.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.emplace_back(name, size);
  }
  return names;
}

// For tests that care which values exist and not in what order: the registries these tests run on
// enumerate values differently. The sort goes by code unit, so capitals come before small letters
// in an expected list.
std::vector<WString> valueNamesOf(HKEY root, const WString& key) {
  std::vector<WString> names = valueNamesInOrder(root, key);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RegistryStore, ValuesKeepTheirTypeAndTheirBytes) {
  struct Case {
    const char* what;
    DWORD type;
    Bytes data;
  };
  // The registry stores the bytes as given and adds no terminator: "abc" is 8 bytes with one and 6
  // without. Empty text is still two zero bytes, unlike the last row, which has none. The number
  // is stored low byte first, as 04 03 02 01. Keep the row without bytes last, because the check
  // after the loop relies on it.
  const Case cases[] = {
      {"text with its terminator", REG_SZ, textBytes(WIDE("abc"))},
      {"text without a terminator", REG_SZ, textBytes(WIDE("abc"), false)},
      {"empty text", REG_SZ, textBytes(WIDE(""))},
      {"text beyond ASCII", REG_SZ, textBytes(WIDE("\u4e2d\u6587 \u00e9"))},
      {"expandable text, unexpanded", REG_EXPAND_SZ, textBytes(WIDE("%APPDATA%\\x"))},
      {"four-byte number", REG_DWORD, dwordBytes(0x01020304)},
      {"bytes with zeros", REG_BINARY, Bytes{0, 1, 0, 255}},
      {"no bytes at all", REG_BINARY, Bytes{}},
  };
  for (const Case& c : cases) {
    // Every row overwrites the same value, so the type and length of the row before must vanish as
    // well. The number's 4 bytes, for example, replace the 24 bytes of the expandable text.
    const WString name = WIDE("v");
    ASSERT_EQ(setValue(HKEY_CURRENT_USER, kKey, name, c.type, c.data), ERROR_SUCCESS) << c.what;
    const registrytest::Read read = query(HKEY_CURRENT_USER, kKey, name);
    ASSERT_EQ(read.status, ERROR_SUCCESS) << c.what;
    EXPECT_EQ(read.type, c.type) << c.what;
    EXPECT_EQ(read.data, c.data) << c.what;
  }
  // The key's default value has the empty name.
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WString(), WIDE("default")), ERROR_SUCCESS);
  EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WString()).data, textBytes(WIDE("default")));
  // "v" still holds what the last row wrote, which is no bytes. A write to the default value that
  // landed in "v" would show up here as the text "default".
  EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("v")).data, Bytes{}) << "the named one stays";
}

TEST_F(RegistryStore, SizeQueriesAndShortBuffersReportTheSizeNeeded) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("abcd")), ERROR_SUCCESS);
  kdms::RegKey key;
  ASSERT_EQ(key.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_READ), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  // A null buffer with a size pointer asks for the type and size alone, and that counts as success
  // and not as a buffer too short.
  EXPECT_EQ(RegQueryValueExW(key.get(), WIDE("v"), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 10u) << "four units and the terminator";

  BYTE shortBuffer[4] = {};
  // The size is in bytes and is both input and output. The query before left 10 in it, so without
  // this line the call would be told that the 4-byte buffer has room for 10.
  size = sizeof shortBuffer;
  EXPECT_EQ(RegQueryValueExW(key.get(), WIDE("v"), nullptr, &type, shortBuffer, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);

  BYTE exact[10] = {};
  size = sizeof exact;
  EXPECT_EQ(RegQueryValueExW(key.get(), WIDE("v"), nullptr, nullptr, exact, &size), ERROR_SUCCESS);
  // Ten bytes are five units of two bytes each, so the stored terminator comes back as part of the
  // data.
  EXPECT_EQ(Bytes(exact, exact + 10), textBytes(WIDE("abcd")));
}

TEST_F(RegistryStore, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\MixedCase"), WIDE("ValueName"), WIDE("one")),
            ERROR_SUCCESS);
  const registrytest::Read read = query(HKEY_CURRENT_USER, WIDE("SOFTWARE\\veltrano\\registrytest\\mixedCASE"),
                                        WIDE("VALUENAME"));
  ASSERT_EQ(read.status, ERROR_SUCCESS);
  EXPECT_EQ(read.data, textBytes(WIDE("one")));

  // Writing under another spelling replaces the value and keeps the name.
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\MIXEDCASE"), WIDE("valuename"), WIDE("two")),
            ERROR_SUCCESS);
  // Comparing the whole list also shows that the second spelling made no second key beside the
  // first.
  EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, kKey), std::vector<WString>{WIDE("MixedCase")});
  EXPECT_EQ(valueNamesOf(HKEY_CURRENT_USER, kKey + WIDE("\\MixedCase")),
            std::vector<WString>{WIDE("ValueName")});
  EXPECT_EQ(query(HKEY_CURRENT_USER, kKey + WIDE("\\MixedCase"), WIDE("ValueName")).data,
            textBytes(WIDE("two")));
}

// If a slash separated levels, the write would make a key "a" with a child "b". The listing would
// then show "a", and opening "a" would succeed.
TEST_F(RegistryStore, ASlashIsPartOfAKeyName) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\a/b"), WIDE("v"), WIDE("x")), ERROR_SUCCESS);
  EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, kKey), std::vector<WString>{WIDE("a/b")});
  kdms::RegKey key;
  EXPECT_EQ(key.open(HKEY_CURRENT_USER, (kKey + WIDE("\\a")).c_str(), KEY_READ),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(query(HKEY_CURRENT_USER, kKey + WIDE("\\a/b"), WIDE("v")).status, ERROR_SUCCESS);
}

TEST_F(RegistryStore, RunsOfBackslashesSeparateLikeOneButNoPathStartsWithOne) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\Sub"), WIDE("v"), WIDE("x")), ERROR_SUCCESS);
  struct Case {
    const char* what;
    WString path;
    LSTATUS expected;
  };
  // The literals are escaped, so four backslashes in the source are two in the path. A run at the
  // end adds no empty level: those rows open Sub itself.
  const Case cases[] = {
      {"plain", kKey + WIDE("\\Sub"), ERROR_SUCCESS},
      {"one trailing backslash", kKey + WIDE("\\Sub\\"), ERROR_SUCCESS},
      {"leading backslash", WIDE("\\") + kKey, ERROR_BAD_PATHNAME},
      {"two backslashes between levels", kKey + WIDE("\\\\Sub"), ERROR_SUCCESS},
      {"two trailing backslashes", kKey + WIDE("\\Sub\\\\"), ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    kdms::RegKey key;
    EXPECT_EQ(key.open(HKEY_CURRENT_USER, c.path.c_str(), KEY_READ), c.expected) << c.what;
  }
}

TEST_F(RegistryStore, MachineSoftwareHasTwoViewsAndTheDefaultIsThe32BitOne) {
  if (testsupport::knownWineGap(registrytest::kOneViewGap)) return;
  const WString key = WIDE("Software\\Veltrano\\Views");
  // Both writes use the same path and value name and differ in the view flag alone. If the views
  // shared their storage, the second write would replace "64" with "32" and the 64-bit row below
  // would fail.
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, key, WIDE("v"), WIDE("64"), KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, key, WIDE("v"), WIDE("32"), KEY_WOW64_32KEY),
            ERROR_SUCCESS);
  struct Case {
    const char* what;
    REGSAM view;
    const WCHAR* expected;
  };
  // The default row holds for a 32-bit process. Windows gives a 64-bit process the 64-bit view
  // when no flag is passed, so this expectation is tied to how the tests are built.
  const Case cases[] = {
      {"64-bit view", KEY_WOW64_64KEY, WIDE("64")},
      {"32-bit view", KEY_WOW64_32KEY, WIDE("32")},
      {"default view", 0, WIDE("32")},
  };
  for (const Case& c : cases) {
    const registrytest::Read read = query(HKEY_LOCAL_MACHINE, key, WIDE("v"), c.view);
    ASSERT_EQ(read.status, ERROR_SUCCESS) << c.what;
    EXPECT_EQ(read.data, textBytes(c.expected)) << c.what;
  }
  // The 32-bit view lies below Wow6432Node of the 64-bit one.
  EXPECT_EQ(query(HKEY_LOCAL_MACHINE, WIDE("Software\\Wow6432Node\\Veltrano\\Views"), WIDE("v"),
                  KEY_WOW64_64KEY)
                .data,
            textBytes(WIDE("32")));
  // The redirection goes by the name in any letter case, and never twice.
  const struct {
    const char* what;
    const WCHAR* path;
  } spellings[] = {
      {"upper case", WIDE("SOFTWARE\\Veltrano\\Views")},
      {"lower case", WIDE("software\\veltrano\\views")},
      {"naming Wow6432Node itself", WIDE("Software\\Wow6432Node\\Veltrano\\Views")},
  };
  for (const auto& spelling : spellings)
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, spelling.path, WIDE("v")).data, textBytes(WIDE("32")))
        << spelling.what;
}

TEST_F(RegistryStore, TheUsersHiveHasOneView) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("one"), KEY_WOW64_32KEY),
            ERROR_SUCCESS);
  // The value was written with the 32-bit flag, so a hive split in two would hide it from the
  // 64-bit read. The casts give the list one element type, which the loop needs to deduce it.
  for (REGSAM view : {REGSAM(0), REGSAM(KEY_WOW64_64KEY), REGSAM(KEY_WOW64_32KEY)})
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("v"), view).data, textBytes(WIDE("one")))
        << "view flags " << view;
}

TEST_F(RegistryStore, MissingKeysAndValuesAreNotFound) {
  // Starts as a non-null value, the variable's own address, so that the null check below proves
  // the failed open wrote to it. It is not a real handle and must not be closed or used.
  HKEY key = reinterpret_cast<HKEY>(&key);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (kKey + WIDE("\\Missing")).c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr) << "the result is cleared on failure";
  // Makes sure the key exists. A missing key gives query the same status as a missing value, so
  // without this write the next check could pass for the wrong reason.
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("x")), ERROR_SUCCESS);
  EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("other")).status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, HandlesCarryTheRightsTheyWereOpenedWith) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("x")), ERROR_SUCCESS);
  kdms::RegKey reader;
  ASSERT_EQ(reader.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_READ), ERROR_SUCCESS);
  const Bytes data = textBytes(WIDE("y"));
  EXPECT_EQ(RegSetValueExW(reader.get(), WIDE("v"), 0, REG_SZ, data.data(),
                           static_cast<DWORD>(data.size())),
            ERROR_ACCESS_DENIED);
  kdms::RegKey writer;
  // KEY_SET_VALUE does not include the right to query, so even asking for the size is refused
  // below.
  ASSERT_EQ(writer.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(writer.get(), WIDE("v"), nullptr, nullptr, nullptr, &size),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS) << "a root is not closed";
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Reads through the predefined root after it was passed to RegCloseKey, to show that it still
  // works.
  EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("v")).status, ERROR_SUCCESS);
}

// Writers tell a key they made from one that was there (the name in other
// letter case included) by the disposition.
TEST_F(RegistryStore, CreatingAKeyTellsWhetherItWasThere) {
  const WString path = kKey + WIDE("\\Made");
  struct Row {
    const char* row;
    WString name;
    DWORD disposition;
  } rows[] = {
      {"a new key", path, REG_CREATED_NEW_KEY},
      {"the same key again", path, REG_OPENED_EXISTING_KEY},
      {"its name in other letter case", kKey + WIDE("\\MADE"), REG_OPENED_EXISTING_KEY},
  };
  // The rows depend on their order: the first makes the key, and the later two must find it there.
  for (const Row& r : rows) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, r.name.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS)
        << r.row;
    EXPECT_EQ(disposition, r.disposition) << r.row;
    RegCloseKey(key);
  }
}

TEST_F(RegistryStore, KeysWithSubkeysAreNotDeleted) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\Parent\\Child"), WIDE("v"), WIDE("x")),
            ERROR_SUCCESS);
  // The write before this one made Parent along the way, without values. Parent gets one of its
  // own here, so that the last check has something that must disappear.
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\Parent"), WIDE("v"), WIDE("x")),
            ERROR_SUCCESS);
  // RegDeleteKeyW does not delete recursively, so the child has to go first. The child is then
  // deleted in other letter case, and the attempt in its first spelling finds nothing, which shows
  // that both names meant one key.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, (kKey + WIDE("\\Parent")).c_str()),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, (kKey + WIDE("\\parent\\CHILD")).c_str()),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, (kKey + WIDE("\\Parent\\Child")).c_str()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, (kKey + WIDE("\\Parent")).c_str()), ERROR_SUCCESS);
  EXPECT_EQ(query(HKEY_CURRENT_USER, kKey + WIDE("\\Parent"), WIDE("v")).status,
            ERROR_FILE_NOT_FOUND)
      << "a deleted key's values go with it";
}

TEST_F(RegistryStore, DeletedValuesAreGone) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("Keep"), WIDE("x")), ERROR_SUCCESS);
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("Drop"), WIDE("x")), ERROR_SUCCESS);
  kdms::RegKey key;
  ASSERT_EQ(key.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
  // Deleting a value needs KEY_SET_VALUE on the handle and matches the name in any letter case, so
  // the second attempt finds nothing.
  EXPECT_EQ(RegDeleteValueW(key.get(), WIDE("DROP")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key.get(), WIDE("Drop")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(valueNamesOf(HKEY_CURRENT_USER, kKey), std::vector<WString>{WIDE("Keep")});
}

TEST_F(RegistryStore, EnumerationListsSubkeysIgnoringCaseAndStopsAtTheEnd) {
  for (const WCHAR* name : {WIDE("b"), WIDE("Ab"), WIDE("aA"), WIDE("C")})
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\") + name, WIDE("v"), WIDE("x")),
              ERROR_SUCCESS);
  // The names were made as b, Ab, aA, C. Compared without case they sort as aa, ab, b, c, which
  // gives this list; sorted by code unit it would be Ab, C, aA, b.
  EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, kKey),
            (std::vector<WString>{WIDE("aA"), WIDE("Ab"), WIDE("b"), WIDE("C")}));

  kdms::RegKey key;
  ASSERT_EQ(key.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_READ), ERROR_SUCCESS);
  // Index 0 is "aA", which needs three units with its terminator.
  WCHAR name[2] = {};
  DWORD size = 2;
  EXPECT_EQ(RegEnumKeyExW(key.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA)
      << "two units and the terminator do not fit in two";
  WCHAR roomy[8] = {};
  // Restores the room after the failed call. The four subkeys have indexes 0 to 3, so index 4 is
  // the first one past the end.
  size = 8;
  EXPECT_EQ(RegEnumKeyExW(key.get(), 4, roomy, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryStore, RegOpenCurrentUserOpensTheProcessUsersHiveWhenNotImpersonating) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("mine")), ERROR_SUCCESS);
  kdms::RegKey hive;
  ASSERT_EQ(hive.openCurrentUser(KEY_READ), ERROR_SUCCESS);
  // The opened hive serves as the root here, so the same relative path must lead to the value
  // written through HKEY_CURRENT_USER.
  EXPECT_EQ(query(hive.get(), kKey, WIDE("v")).data, textBytes(WIDE("mine")));
}

TEST_F(RegistryStore, AnOpenHandleSeesWhatAnotherProcessWritesAtTheNextRead) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("before")), ERROR_SUCCESS);
  kdms::RegKey key;
  // The handle has to be open before the other process writes: opening it afterwards would not
  // show that an existing handle picks up the change.
  ASSERT_EQ(key.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_READ), ERROR_SUCCESS);
  const testsupport::ProcessResult wrote = testsupport::runProcess(
      {registrytest::domainctlPath(), "reg", "set", "HKCU",
       "Software\\Veltrano\\RegistryTest", "v", "after, from another process"});
  ASSERT_EQ(wrote.exitCode, 0) << wrote.err;
  // Zero-filled, so the text ends even if the stored value had no terminator. The size below is in
  // bytes, not units: the 27 units expected and their terminator take 56 of the 128.
  WCHAR text[64] = {};
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(key.get(), WIDE("v"), nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                             &size),
            ERROR_SUCCESS);
  EXPECT_EQ(WString(text), WIDE("after, from another process"));
}

// Values come back in the order they were made; setting one again keeps
// its place.
TEST_F(RegistryStore, ValuesEnumerateInTheOrderTheyWereMade) {
  if (testsupport::knownWineGap("Wine's registry gives a key's values sorted by name, not in the "
                                "order they were made"))
    return;
  // The last name is the second one in other letter case, so four writes make three values. "A"
  // keeps both its second place and its first spelling.
  for (const WCHAR* name : {WIDE("b"), WIDE("A"), WIDE("c"), WIDE("a")})
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, name, WIDE("x")), ERROR_SUCCESS);
  EXPECT_EQ(valueNamesInOrder(HKEY_CURRENT_USER, kKey),
            (std::vector<WString>{WIDE("b"), WIDE("A"), WIDE("c")}));
}

// Enumerating subkeys needs KEY_ENUMERATE_SUB_KEYS, reading values
// KEY_QUERY_VALUE: neither right gives the other.
TEST_F(RegistryStore, EnumeratingAndQueryingNeedTheirOwnRights) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey + WIDE("\\Sub"), WIDE("v"), WIDE("x")), ERROR_SUCCESS);
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("x")), ERROR_SUCCESS);
  // Two handles to one key, each with just one of the two rights. Each call is tried on both, so a
  // refusal can come only from the handle's rights and not from the key.
  kdms::RegKey values;
  ASSERT_EQ(values.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_QUERY_VALUE), ERROR_SUCCESS);
  kdms::RegKey subkeys;
  ASSERT_EQ(subkeys.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_ENUMERATE_SUB_KEYS), ERROR_SUCCESS);
  WCHAR name[16] = {};
  DWORD size = 16;
  EXPECT_EQ(RegEnumKeyExW(values.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  // Gives the full room again, whatever the refused call left in the size.
  size = 16;
  EXPECT_EQ(RegEnumKeyExW(subkeys.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(WString(name), WIDE("Sub"));
  DWORD dataSize = 0;
  EXPECT_EQ(RegQueryValueExW(subkeys.get(), WIDE("v"), nullptr, nullptr, nullptr, &dataSize),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExW(values.get(), WIDE("v"), nullptr, nullptr, nullptr, &dataSize),
            ERROR_SUCCESS);
}

// A key made anew where one was deleted starts empty.
TEST_F(RegistryStore, AKeyMadeAgainAfterItsDeletionHasNoneOfItsOldValues) {
  const WString gone = kKey + WIDE("\\Gone");
  ASSERT_EQ(setText(HKEY_CURRENT_USER, gone, WIDE("old"), WIDE("x")), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, gone.c_str()), ERROR_SUCCESS);
  ASSERT_EQ(setText(HKEY_CURRENT_USER, gone, WIDE("new"), WIDE("y")), ERROR_SUCCESS);
  // The key exists again because of "new", so this status speaks of the missing value and not of a
  // missing key.
  EXPECT_EQ(query(HKEY_CURRENT_USER, gone, WIDE("old")).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(valueNamesOf(HKEY_CURRENT_USER, gone), std::vector<WString>{WIDE("new")});
}

// Making a subkey needs KEY_CREATE_SUB_KEY on the handle it is made under.
TEST_F(RegistryStore, ASubkeyIsMadeOnlyThroughAHandleWithTheRightToMakeIt) {
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("x")), ERROR_SUCCESS);
  struct Row {
    const char* row;
    REGSAM rights;
    LSTATUS status;
  } rows[] = {
      {"read only", KEY_READ, ERROR_ACCESS_DENIED},
      {"may make subkeys", KEY_CREATE_SUB_KEY, ERROR_SUCCESS},
  };
  if (testsupport::knownWineGap("Wine makes a subkey through a handle without KEY_CREATE_SUB_KEY"))
    return;
  // The refused row comes first. If it made the key all the same, the listing at the end could not
  // tell, since the second row makes a key of the same name; the status check is what catches it.
  for (const Row& r : rows) {
    kdms::RegKey parent;
    ASSERT_EQ(parent.open(HKEY_CURRENT_USER, kKey.c_str(), r.rights), ERROR_SUCCESS) << r.row;
    HKEY made = nullptr;
    DWORD disposition = 0;
    // KEY_READ here is the access asked for on the new subkey. The right to make it comes from the
    // parent handle, which in the second row has KEY_CREATE_SUB_KEY and nothing else.
    EXPECT_EQ(RegCreateKeyExW(parent.get(), WIDE("Child"), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ, nullptr, &made, &disposition),
              r.status)
        << r.row;
    // A refused creation leaves this null, so there is a handle to close only in the row that
    // succeeds.
    if (made != nullptr) RegCloseKey(made);
  }
  EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, kKey), std::vector<WString>{WIDE("Child")});
}

// A handle outlives its key: once the key is deleted, what is asked
// through the handle answers ERROR_KEY_DELETED, not a missing value.
TEST_F(RegistryStore, AHandleOfADeletedKeyAnswersKeyDeleted) {
  const WString doomed = kKey + WIDE("\\Doomed");
  ASSERT_EQ(setText(HKEY_CURRENT_USER, doomed, WIDE("v"), WIDE("x")), ERROR_SUCCESS);
  kdms::RegKey key;
  // Opened before the deletion, which succeeds although this handle is still open.
  ASSERT_EQ(key.open(HKEY_CURRENT_USER, doomed.c_str(), KEY_READ), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, doomed.c_str()), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key.get(), WIDE("v"), nullptr, nullptr, nullptr, &size),
            ERROR_KEY_DELETED);
  WCHAR name[16] = {};
  DWORD nameSize = 16;
  // Enumeration must give the same answer. ERROR_NO_MORE_ITEMS would make a deleted key look like
  // one without values.
  EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
}

}  // namespace

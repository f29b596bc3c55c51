/*
 * Encrypts, decrypts, signs and digests configuration documents, and makes the keys for that.
 * runCryptoCommand answers help first, hands keygen its raw words and parses the others into a
 * Call, whose number of inputs the command then checks. encrypt takes its input byte for byte,
 * while decrypt, sign and digest take it as the library's text reading gives it. Results go to
 * `out` or to the -o file, messages to `err`. The exit code is 0, 1 for a failure or 2 for a wrong
 * call.
 */
#include "tools/domainctl/crypto_commands.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "core/cipher_key_file.h"
#include "core/config_file_reader.h"
#include "integrity/cipher_key.h"
#include "integrity/config_decrypt.h"
#include "integrity/md5_hex.h"
#include "platform/text/ascii_case.h"
#include "platform/text/text_convert.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/key_file.h"

namespace domainctl {
namespace {

const char kUsage[] =
    "  domainctl encrypt [--key KEYFILE] [IN] [-o OUT]\n"
    "                                  encrypt a document (KEYFILE: the program\n"
    "                                  folder's domaincfg.key by default)\n"
    "  domainctl decrypt [--key KEYFILE] [IN] [-o OUT]\n"
    "                                  decrypt an encrypted file as the library does\n"
    "  domainctl sign --key PRIVATE_KEY [IN] [-o OUT]\n"
    "                                  append the separator and the signature\n"
    "                                  (PRIVATE_KEY: RSA-2048, PEM or DER)\n"
    "  domainctl digest [IN]           the MD5 text a digest check expects of IN\n"
    "  domainctl keygen --cipher OUT   write a new cipher key file\n"
    "  domainctl keygen --signing PRIVATE_OUT PUBLIC_HEX_OUT\n"
    "                                  write a new RSA-2048 signing pair; the public\n"
    "                                  half as hex for DOMAINSVC_SIGNING_PUBLIC_KEY\n"
    "                                  (key files are for their owner alone; the\n"
    "                                  public half is readable by anyone)\n"
    "                                  IN defaults to standard input, OUT to\n"
    "                                  standard output\n";

// Part of the signed bytes, not only a mark between text and signature: the digest made in sign()
// covers it.
const char kSeparator[] = "\n;";
const char kWriteHint[] = "; check that its folder exists and that you may write in it";
const char kReadHint[] = "; check its name and that you may read it";
// An RSA signature is as long as the modulus: 2048 bits / 8 = 256 bytes, written as 512 hex
// digits. This constant and the next change together.
constexpr size_t kSignatureBytes = 256;
constexpr unsigned kSigningKeyBits = 2048;

using Signer = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer;

// A command's words once parsed: options taking a value, and the rest.
struct Call {
  bool hasKey = false;
  std::string key;
  bool hasOut = false;
  std::string out;
  std::vector<std::string> positional;
  std::string wrong;  // why the call is wrong; empty when it is not
};

// Takes options and inputs in any order and stops at the first wrong word, leaving the reason in
// `wrong`. With takesKey false, "--key" falls through to the unknown options. A lone "-" and an
// empty word are inputs; the number of inputs is for the command to check.
Call parseCall(const Args& args, bool takesKey) {
  Call call;
  for (size_t i = 0; i < args.size() && call.wrong.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-o" || (takesKey && arg == "--key")) {
      bool& has = arg == "-o" ? call.hasOut : call.hasKey;
      // Refuses an option given twice, at the end, or with an empty value: an empty output path
      // would mean the standard output further on.
      if (has || i + 1 >= args.size() || args[i + 1].empty()) {
        call.wrong = arg + " takes one file";
        break;
      }
      has = true;
      (arg == "-o" ? call.out : call.key) = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      call.wrong = "unknown option '" + arg + "'";
    } else {
      call.positional.push_back(arg);
    }
  }
  return call;
}

std::string inputName(const std::string& path) {
  return path.empty() ? std::string("the standard input") : "'" + path + "'";
}
std::string outputName(const std::string& path) {
  return path.empty() ? std::string("the standard output") : "'" + path + "'";
}

// Reaching the end is no error here; only a stream gone bad is, so empty input is read as an empty
// text.
bool readBytes(std::istream& in, std::string& bytes) {
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// What the library's text-mode reading makes of raw bytes. Standard input
// on Windows is already in text mode; translating an already translated
// text again changes nothing but a "\r\r\n", which no document holds.
std::string asLibraryReads(const std::string& bytes) {
  // For example "a\r\nb" followed by a 0x1A byte and "c" becomes "a\nb": a '\r' directly before
  // '\n' goes, a lone one stays, and the text ends at the first 0x1A byte.
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1a') break;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

// IN exactly as written (empty `path`: standard input).
bool readRawInput(const std::string& path, std::string& bytes) {
  if (path.empty()) return readBytes(std::cin, bytes);
  std::ifstream in(path, std::ios::binary);
  return in && readBytes(in, bytes);
}

// IN as the library reads a configuration file.
bool readLibraryInput(const std::string& path, std::string& text) {
  // Standard input cannot go through readConfigFile, which takes a path, so its bytes get the
  // translation by hand.
  if (path.empty()) {
    std::string bytes;
    if (!readBytes(std::cin, bytes)) return false;
    text = asLibraryReads(bytes);
    return true;
  }
  return kdms::readConfigFile(path, text);
}

// An empty path selects `out`; a named file is replaced as a whole, without the line-end
// translation text mode would do on Windows.
bool writeOutput(const std::string& path, const std::string& bytes, std::ostream& out) {
  if (path.empty()) {
    out << bytes;
    out.flush();
    return out.good();
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  // Closing flushes what is still buffered, so a write that fails only then, as on a full disk,
  // shows in fail() too.
  file.close();
  return !file.fail();
}

// Writes a new file readable by its owner alone, refusing to replace one:
// an existing key may be the only copy a deployment has.
bool writeSecretFile(const std::string& path, const std::string& bytes, std::ostream& err) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    err << "domainctl: '" << path << "' exists; a key file is never overwritten: name a new file\n";
    return false;
  }
  {
    // The file is made empty and its mode set before any key byte goes in; writeOutput then
    // truncates it, which keeps the mode.
    std::ofstream create(path, std::ios::binary);
    if (!create) {
      err << "domainctl: cannot write '" << path << "'" << kWriteHint << '\n';
      return false;
    }
  }
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, error);
  if (!writeOutput(path, bytes, std::cout)) {
    err << "domainctl: cannot write '" << path << "'" << kWriteHint << '\n';
    return false;
  }
  return true;
}

// The cipher key from --key, or from the program folder's domaincfg.key.
// Its bytes never reach a message.
bool loadCipherKey(const Call& call, kdms::CipherKey& key, std::ostream& err) {
  const std::string path = call.hasKey ? call.key : programFolderKeyPath();
  if (path.empty()) {
    err << "domainctl: no program folder, so no domaincfg.key; name a key file with --key\n";
    return false;
  }
  std::string why;
  if (!readKeyFile(path, key, why)) {
    err << "domainctl: " << why << '\n';
    return false;
  }
  return true;
}

std::string encryptText(const std::string& plain, const kdms::CipherKey& key) {
  // Padding as the readers remove it: every added byte holds the count,
  // a whole block of 16 when the text fills its last block.
  const size_t padding = 16 - plain.size() % 16;
  // A text of 20 bytes gets 12 bytes of value 12, making 32; one of 32 bytes gets 16 of value 16,
  // making 48.
  std::string padded = plain;
  padded.append(padding, static_cast<char>(padding));
  std::string cipher(padded.size(), '\0');
  // ECB takes no initialisation vector, so the output is the cipher blocks with nothing before
  // them. ProcessData needs whole blocks here, which the padding ensures.
  CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption encryption(key.data(), kdms::CipherKey::kSize);
  encryption.ProcessData(reinterpret_cast<CryptoPP::byte*>(&cipher[0]),
                         reinterpret_cast<const CryptoPP::byte*>(padded.data()), padded.size());
  std::string text;
  // The source pumps everything in its constructor, so `text` is complete after this statement;
  // each filter owns and deletes the one attached to it. The false keeps line breaks out.
  CryptoPP::StringSource(cipher, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  // The variant safe in URLs and file names.
  for (char& c : text) {
    // The two signs are swapped against the base64url of RFC 4648, which has '-' for '+' and '_'
    // for '/', so a standard decoder does not fit. The padding stays, as '.': 32 cipher bytes give
    // 44 characters, the last one '.'.
    if (c == '+') c = '_';
    else if (c == '/') c = '-';
    else if (c == '=') c = '.';
  }
  return text;
}

// The key is loaded before the input is read, so a missing key ends the command without waiting on
// standard input. The input is read raw, so line ends are encrypted just as they come in.
int encrypt(const Call& call, std::ostream& out, std::ostream& err) {
  if (call.positional.size() > 1) return wrongCall(err, "encrypt takes at most one input", kUsage);
  kdms::CipherKey key;
  if (!loadCipherKey(call, key, err)) return 1;
  const std::string in = call.positional.empty() ? std::string() : call.positional[0];
  std::string plain;
  if (!readRawInput(in, plain)) return failure(err, "cannot read " + inputName(in) + kReadHint);
  if (plain.find('\0') != std::string::npos)
    return failure(err, "the input holds a zero byte, which no document does; give a document text");
  std::string text;
  try {
    text = encryptText(plain, key);
  } catch (const CryptoPP::Exception& error) {
    return failure(err, std::string("cannot encrypt: ") + error.what());
  }
  if (!writeOutput(call.out, text, out)) return failure(err, "cannot write " + outputName(call.out) + kWriteHint);
  return 0;
}

int decrypt(const Call& call, std::ostream& out, std::ostream& err) {
  if (call.positional.size() > 1) return wrongCall(err, "decrypt takes at most one input", kUsage);
  kdms::CipherKey key;
  if (!loadCipherKey(call, key, err)) return 1;
  const std::string in = call.positional.empty() ? std::string() : call.positional[0];
  std::string content;
  if (!readLibraryInput(in, content)) return failure(err, "cannot read " + inputName(in) + kReadHint);
  // An empty result means failure, so a text encrypted from an empty document is refused here as
  // well.
  const std::string plain = kdms::decryptConfigText(content, key);
  // A wrong key passes the padding rule now and then; its output is then
  // no UTF-8 text, as every document is.
  if (plain.empty() || kdms::utf8ToWideStrict(plain.c_str()).empty())
    return failure(err, "cannot decrypt: wrong key or damaged input; name the key it was encrypted "
                        "with (--key), or encrypt the document again");
  if (!writeOutput(call.out, plain, out)) return failure(err, "cannot write " + outputName(call.out) + kWriteHint);
  return 0;
}

// PKCS #8 or PKCS #1, in DER or in PEM (Base64 between "-----" lines).
bool loadSigningKey(const std::string& bytes, CryptoPP::RSA::PrivateKey& key) {
  std::string der = bytes;
  const size_t begin = bytes.find("-----BEGIN ");
  if (begin != std::string::npos) {
    const size_t bodyStart = bytes.find('\n', begin);
    const size_t end = bytes.find("-----END ", begin);
    if (bodyStart == std::string::npos || end == std::string::npos || end < bodyStart)
      return false;
    der.clear();
    // The slice starts at the line break after BEGIN; the decoder skips line breaks and other
    // characters outside Base64.
    CryptoPP::StringSource(bytes.substr(bodyStart, end - bodyStart), true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
  }
  try {
    CryptoPP::StringSource source(der, true);
    key.Load(source);
    return true;
  } catch (const CryptoPP::Exception&) {
  }
  try {
    // A fresh source, since the failed try above may have consumed part of the first. A bare PKCS
    // #1 key lacks the outer wrapping that Load expects, hence the direct decoding with the whole
    // length.
    CryptoPP::StringSource source(der, true);
    key.BERDecodePrivateKey(source, false, static_cast<size_t>(source.MaxRetrievable()));
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

// Signs the upper-case MD5 text of the document plus separator, not the document itself; the
// signer hashes those 32 characters with SHA-1 under PKCS #1 v1.5. The output is document,
// separator and signature in lower-case hex.
int sign(const Call& call, std::ostream& out, std::ostream& err) {
  if (!call.hasKey) return wrongCall(err, "sign needs --key PRIVATE_KEY", kUsage);
  if (call.positional.size() > 1) return wrongCall(err, "sign takes at most one input", kUsage);
  std::string keyBytes;
  if (!readRawInput(call.key, keyBytes)) return failure(err, "cannot read '" + call.key + "'" + kReadHint);
  CryptoPP::RSA::PrivateKey key;
  if (!loadSigningKey(keyBytes, key))
    return failure(err, "'" + call.key + "' holds no RSA private key (PEM or DER); name the "
                        "private half 'domainctl keygen --signing' wrote");
  if (key.GetModulus().BitCount() != kSigningKeyBits)
    return failure(err, "'" + call.key + "' is not an RSA-2048 key; make one with 'domainctl "
                        "keygen --signing'");

  const std::string in = call.positional.empty() ? std::string() : call.positional[0];
  std::string text;
  if (!readLibraryInput(in, text)) return failure(err, "cannot read " + inputName(in) + kReadHint);
  // Written as the library reads it, so that reading it back gives the
  // very bytes that were signed.
  const std::string signedPart = text + kSeparator;
  // The case matters: the signature covers these very characters, so lower-case digits would give
  // another signature.
  const std::string message = kdms::asciiUpper(kdms::md5Hex(signedPart));
  std::string signatureHex;
  try {
    CryptoPP::AutoSeededRandomPool rng;
    Signer signer(key);
    std::string signature;
    CryptoPP::StringSource(message, true,
                           new CryptoPP::SignerFilter(rng, signer,
                                                      new CryptoPP::StringSink(signature)));
    if (signature.size() != kSignatureBytes) return failure(err, "unexpected signature length");
    CryptoPP::StringSource(signature, true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(signatureHex), false));
  } catch (const CryptoPP::Exception& error) {
    return failure(err, std::string("cannot sign: ") + error.what());
  }
  if (!writeOutput(call.out, signedPart + signatureHex, out))
    return failure(err, "cannot write " + outputName(call.out) + kWriteHint);
  return 0;
}

// The digest covers the text without the separator, unlike the one sign() makes, and is written in
// the case md5Hex gives, with a line break after it. The -o option works here too; --key does not.
int digest(const Call& call, std::ostream& out, std::ostream& err) {
  if (call.positional.size() > 1) return wrongCall(err, "digest takes at most one input", kUsage);
  const std::string in = call.positional.empty() ? std::string() : call.positional[0];
  std::string text;
  if (!readLibraryInput(in, text)) return failure(err, "cannot read " + inputName(in) + kReadHint);
  if (!writeOutput(call.out, kdms::md5Hex(text) + "\n", out))
    return failure(err, "cannot write " + outputName(call.out) + kWriteHint);
  return 0;
}

// The encoder breaks lines at 64 characters and ends the last one too, so the END mark starts on a
// line of its own.
std::string pem(const std::string& der, const char* label) {
  std::string body;
  CryptoPP::StringSource(der, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(body), true, 64));
  return std::string("-----BEGIN ") + label + "-----\n" + body + "-----END " + label + "-----\n";
}

// Picks the kind by both the first word and the number of words; anything else, an extra word
// included, is a wrong call. The words are not parsed into a Call, which has no place for two
// outputs.
int keygen(const Args& args, std::ostream& err) {
  if (args.size() == 2 && args[0] == "--cipher") {
    std::string hex;
    try {
      CryptoPP::AutoSeededRandomPool rng;
      CryptoPP::SecByteBlock bytes(kdms::CipherKey::kSize);
      rng.GenerateBlock(bytes, bytes.size());
      CryptoPP::StringSource(bytes, bytes.size(), true,
                             new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
    } catch (const CryptoPP::Exception& error) {
      return failure(err, std::string("cannot make a key: ") + error.what());
    }
    const bool written = writeSecretFile(args[1], hex + "\n", err);
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(&hex[0]), hex.size());
    return written ? 0 : 1;
  }
  if (args.size() == 3 && args[0] == "--signing") {
    std::string privateDer, publicHex;
    try {
      CryptoPP::AutoSeededRandomPool rng;
      CryptoPP::RSA::PrivateKey key;
      key.GenerateRandomWithKeySize(rng, kSigningKeyBits);
      // Save writes the private half as PKCS #8 and the public half as an X.509
      // SubjectPublicKeyInfo, both in DER.
      CryptoPP::StringSink privateSink(privateDer);
      key.Save(privateSink);
      CryptoPP::RSA::PublicKey publicKey(key);
      CryptoPP::HexEncoder publicSink(new CryptoPP::StringSink(publicHex), false);
      publicKey.Save(publicSink);
      // Tells the encoder that the data has ended, so that digits it still holds reach publicHex.
      publicSink.MessageEnd();
    } catch (const CryptoPP::Exception& error) {
      return failure(err, std::string("cannot make a key pair: ") + error.what());
    }
    // The public name is tested before the private half is written, so a taken name leaves no lone
    // private key behind.
    std::error_code error;
    if (std::filesystem::exists(args[2], error))
      return failure(err, "'" + args[2] + "' exists; a key file is never overwritten: name a new file");
    if (!writeSecretFile(args[1], pem(privateDer, "PRIVATE KEY"), err)) return 1;
    if (!writeOutput(args[2], publicHex + "\n", std::cout))
      return failure(err, "cannot write '" + args[2] + "'" + kWriteHint);
    // The public half is no secret: anyone may read it, its owner alone
    // write it, whatever the process's file mode mask says.
    namespace fs = std::filesystem;
    fs::permissions(args[2],
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    fs::perm_options::replace, error);
    return 0;
  }
  return wrongCall(err, "keygen takes --cipher OUT or --signing PRIVATE_OUT PUBLIC_HEX_OUT",
                   kUsage);
}

bool isHelp(const Args& args) {
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") return true;
  return false;
}

}  // namespace

// Must name the same commands as runCryptoCommand: a name added here alone would run as digest.
bool isCryptoCommand(const std::string& command) {
  return command == "encrypt" || command == "decrypt" || command == "sign" ||
         command == "digest" || command == "keygen";
}

int runCryptoCommand(const std::string& command, const Args& args, std::ostream& out,
                     std::ostream& err) {
  if (isHelp(args)) {
    out << "usage:\n" << kUsage;
    return 0;
  }
  // parseCall would refuse "--cipher" and "--signing" as unknown options, so keygen is taken out
  // before it.
  if (command == "keygen") return keygen(args, err);
  const Call call = parseCall(args, command != "digest");
  if (!call.wrong.empty()) return wrongCall(err, call.wrong, kUsage);
  if (command == "encrypt") return encrypt(call, out, err);
  if (command == "decrypt") return decrypt(call, out, err);
  if (command == "sign") return sign(call, out, err);
  return digest(call, out, err);
}

const char* cryptoUsage() { return kUsage; }

}  // namespace domainctl

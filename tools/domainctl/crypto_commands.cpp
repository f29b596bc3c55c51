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
#include <iostream>

#include "core/cipher_key_file.h"
#include "integrity/cipher_key.h"
#include "integrity/config_decrypt.h"
#include "integrity/md5_hex.h"
#include "platform/text/ascii_case.h"
#include "platform/text/text_convert.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_files.h"
#include "tools/domainctl/command_options.h"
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

const char kSeparator[] = "\n;";
// An RSA signature is as long as the modulus: 2048 bits / 8 = 256 bytes, written as 512 hex
// digits. This constant and the next change together.
constexpr size_t kSignatureBytes = 256;
constexpr unsigned kSigningKeyBits = 2048;

using Signer = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer;

// A command's words once read: options taking a value, and the rest.
struct Call {
  bool hasKey = false;
  std::string key;
  bool hasOut = false;
  std::string out;
  std::vector<std::string> positional;
};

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

int encrypt(const Call& call, std::ostream& out, std::ostream& err) {
  if (call.positional.size() > 1) return wrongCall(err, "encrypt takes at most one input", kUsage);
  kdms::CipherKey key;
  if (!loadCipherKey(call, key, err)) return 1;
  const std::string in = call.positional.empty() ? std::string() : call.positional[0];
  std::string plain;
  if (!readInput(in, plain)) return cannotRead(err, inputName(in));
  if (plain.find('\0') != std::string::npos)
    return failure(err, "the input holds a zero byte, which no document does; give a document text");
  std::string text;
  try {
    text = encryptText(plain, key);
  } catch (const CryptoPP::Exception& error) {
    return failure(err, std::string("cannot encrypt: ") + error.what());
  }
  if (!writeOutput(call.out, text, out)) return cannotWrite(err, outputName(call.out));
  return 0;
}

int decrypt(const Call& call, std::ostream& out, std::ostream& err) {
  if (call.positional.size() > 1) return wrongCall(err, "decrypt takes at most one input", kUsage);
  kdms::CipherKey key;
  if (!loadCipherKey(call, key, err)) return 1;
  const std::string in = call.positional.empty() ? std::string() : call.positional[0];
  std::string content;
  if (!readInputAsLibrary(in, content)) return cannotRead(err, inputName(in));
  const std::string plain = kdms::decryptConfigText(content, key);
  // A wrong key passes the padding rule now and then; its output is then
  // no UTF-8 text, as every document is.
  if (plain.empty() || kdms::utf8ToWideStrict(plain.c_str()).empty())
    return failure(err, "cannot decrypt: wrong key or damaged input; name the key it was encrypted "
                        "with (--key), or encrypt the document again");
  if (!writeOutput(call.out, plain, out)) return cannotWrite(err, outputName(call.out));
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

int sign(const Call& call, std::ostream& out, std::ostream& err) {
  if (!call.hasKey) return wrongCall(err, "sign needs --key PRIVATE_KEY", kUsage);
  if (call.positional.size() > 1) return wrongCall(err, "sign takes at most one input", kUsage);
  std::string keyBytes;
  if (!readInput(call.key, keyBytes)) return cannotRead(err, quoted(call.key));
  CryptoPP::RSA::PrivateKey key;
  if (!loadSigningKey(keyBytes, key))
    return failure(err, "'" + call.key + "' holds no RSA private key (PEM or DER); name the "
                        "private half 'domainctl keygen --signing' wrote");
  if (key.GetModulus().BitCount() != kSigningKeyBits)
    return failure(err, "'" + call.key + "' is not an RSA-2048 key; make one with 'domainctl "
                        "keygen --signing'");

  const std::string in = call.positional.empty() ? std::string() : call.positional[0];
  std::string text;
  if (!readInputAsLibrary(in, text)) return cannotRead(err, inputName(in));
  // Written as the library reads it, so that reading it back gives the
  // very bytes that were signed.
  const std::string signedPart = text + kSeparator;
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
    return cannotWrite(err, outputName(call.out));
  return 0;
}

int digest(const Call& call, std::ostream& out, std::ostream& err) {
  if (call.positional.size() > 1) return wrongCall(err, "digest takes at most one input", kUsage);
  const std::string in = call.positional.empty() ? std::string() : call.positional[0];
  std::string text;
  if (!readInputAsLibrary(in, text)) return cannotRead(err, inputName(in));
  if (!writeOutput(call.out, kdms::md5Hex(text) + "\n", out))
    return cannotWrite(err, outputName(call.out));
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
    // The public half written over the private one would lose the key.
    std::error_code privateError, publicError;
    const std::filesystem::path privatePath = std::filesystem::weakly_canonical(args[1], privateError);
    const std::filesystem::path publicPath = std::filesystem::weakly_canonical(args[2], publicError);
    if (args[1] == args[2] || (!privateError && !publicError && privatePath == publicPath))
      return wrongCall(err, "keygen --signing takes two different files", kUsage);
    std::string privateDer, publicHex;
    try {
      CryptoPP::AutoSeededRandomPool rng;
      CryptoPP::RSA::PrivateKey key;
      key.GenerateRandomWithKeySize(rng, kSigningKeyBits);
      CryptoPP::StringSink privateSink(privateDer);
      key.Save(privateSink);
      CryptoPP::RSA::PublicKey publicKey(key);
      CryptoPP::HexEncoder publicSink(new CryptoPP::StringSink(publicHex), false);
      publicKey.Save(publicSink);
      publicSink.MessageEnd();
    } catch (const CryptoPP::Exception& error) {
      return failure(err, std::string("cannot make a key pair: ") + error.what());
    }
    std::error_code error;
    if (std::filesystem::exists(args[2], error))
      return failure(err, quoted(args[2]) + " exists; a key file is never overwritten: name a new file");
    if (!writeSecretFile(args[1], pem(privateDer, "PRIVATE KEY"), err)) return 1;
    if (!writeOutput(args[2], publicHex + "\n", std::cout))
      return cannotWrite(err, quoted(args[2]));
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

}  // namespace

// Must name the same commands as runCryptoCommand: a name added here alone would run as digest.
bool isCryptoCommand(const std::string& command) {
  return command == "encrypt" || command == "decrypt" || command == "sign" ||
         command == "digest" || command == "keygen";
}

int runCryptoCommand(const std::string& command, const Args& args, std::ostream& out,
                     std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kUsage);
  if (command == "keygen") return keygen(args, err);
  Call call;
  OptionParser options;
  options.value("-o", call.out, call.hasOut, "-o takes one file", OptionParser::nonEmpty);
  if (command != "digest")
    options.value("--key", call.key, call.hasKey, "--key takes one file", OptionParser::nonEmpty);
  int code = 0;
  if (!options.readCall(args, call.positional, kUsage, out, err, code)) return code;
  if (command == "encrypt") return encrypt(call, out, err);
  if (command == "decrypt") return decrypt(call, out, err);
  if (command == "sign") return sign(call, out, err);
  return digest(call, out, err);
}

const char* cryptoUsage() { return kUsage; }

}  // namespace domainctl

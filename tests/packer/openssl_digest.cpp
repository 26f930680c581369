// d2i_PKCS7 reads the SignedData; its content, of a type OpenSSL does not know, stays a
// sequence of bytes, read here as SpcIndirectDataContent: the first value skipped, then
// DigestInfo, which is X509_SIG's shape.
#include "openssl_digest.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace sfx::pack::test {

namespace {

inline constexpr char kSpcIndirectDataId[] = "1.3.6.1.4.1.311.2.1.4";

struct FreePkcs7 {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct FreeSig {
  void operator()(X509_SIG* s) const { X509_SIG_free(s); }
};
struct FreeObject {
  void operator()(ASN1_OBJECT* o) const { ASN1_OBJECT_free(o); }
};

// The next value's contents in [p, end): a constructed SEQUENCE of definite length; false
// otherwise. ASN1_get_object gives the tag's number alone, so a primitive 0x10 (which DER,
// and OpenSSL's own templates, refuse as a SEQUENCE) is told apart by its flags.
bool NextSequence(const unsigned char*& p, const unsigned char* end, long& length) {
  int tag = 0, cls = 0;
  const int flags = ASN1_get_object(&p, &length, &tag, &cls, end - p);
  return !(flags & 0x80) && !(flags & 0x01) && (flags & V_ASN1_CONSTRUCTED) &&
         tag == V_ASN1_SEQUENCE && cls == V_ASN1_UNIVERSAL;
}

}  // namespace

std::optional<OpensslDigest> OpensslSignedDigest(std::span<const std::uint8_t> bytes) {
  const unsigned char* p = bytes.data();
  std::unique_ptr<PKCS7, FreePkcs7> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents)
    return std::nullopt;
  const std::size_t read = static_cast<std::size_t>(p - bytes.data());
  const PKCS7* inner = p7->d.sign->contents;
  const std::unique_ptr<ASN1_OBJECT, FreeObject> spc(OBJ_txt2obj(kSpcIndirectDataId, 1));
  if (!inner->type || OBJ_cmp(inner->type, spc.get()) != 0) return std::nullopt;
  const ASN1_TYPE* other = inner->d.other;
  if (!other || other->type != V_ASN1_SEQUENCE || !other->value.sequence) return std::nullopt;
  const unsigned char* q = other->value.sequence->data;
  const unsigned char* end = q + other->value.sequence->length;
  long length = 0;
  if (!NextSequence(q, end, length)) return std::nullopt;
  end = q + length;
  if (!NextSequence(q, end, length)) return std::nullopt;
  q += length;  // SpcAttributeTypeAndOptionalValue
  std::unique_ptr<X509_SIG, FreeSig> sig(d2i_X509_SIG(nullptr, &q, end - q));
  if (!sig) return std::nullopt;
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(sig.get(), &algorithm, &digest);
  const ASN1_OBJECT* id = nullptr;
  X509_ALGOR_get0(&id, nullptr, nullptr, algorithm);
  OpensslDigest result;
  const unsigned char* idBytes = OBJ_get0_data(id);
  result.algorithmId.assign(idBytes, idBytes + OBJ_length(id));
  result.digest.assign(digest->data, digest->data + digest->length);
  unsigned char* again = nullptr;
  const int againLength = i2d_PKCS7(p7.get(), &again);
  result.canonical = againLength > 0 && static_cast<std::size_t>(againLength) == read &&
                     std::memcmp(again, bytes.data(), read) == 0;
  OPENSSL_free(again);
  return result;
}

}  // namespace sfx::pack::test

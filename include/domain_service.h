/* The domain service library: where a named network service of the suite
 * lives right now.
 *
 * Texts are NUL-terminated UTF-8. A service name is compared exactly,
 * letter case included. Every text returned is new, owned by the caller,
 * and must be handed back through releaseCharArray (and no other way); an
 * empty answer is returned as a null pointer. All functions may be called
 * from any thread. */
#ifndef DOMAIN_SERVICE_H_
#define DOMAIN_SERVICE_H_

#ifdef _WIN32
#define DOMAIN_SERVICE_CALL __cdecl
#ifdef DOMAIN_SERVICE_BUILDING
#define DOMAIN_SERVICE_API __declspec(dllexport)
#else
#define DOMAIN_SERVICE_API __declspec(dllimport)
#endif
#else
#define DOMAIN_SERVICE_CALL
#define DOMAIN_SERVICE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host of the service `name` (zone group "DEFAULT"), or null. */
DOMAIN_SERVICE_API char* DOMAIN_SERVICE_CALL getDomainHost(const char* name);

/* The URL root of the service `name`, or null. Default ports of "https"
 * and "http" are left out. */
DOMAIN_SERVICE_API char* DOMAIN_SERVICE_CALL getDomainUrl(const char* name);

/* As getDomainHost and getDomainUrl, without the per-account configuration. */
DOMAIN_SERVICE_API char* DOMAIN_SERVICE_CALL getLocalDomainHost(const char* name);
DOMAIN_SERVICE_API char* DOMAIN_SERVICE_CALL getLocalDomainUrl(const char* name);

/* Makes the source that reads the file `path` (separators "/" or "\", letter
 * case ignored) adopt `content` as its document, or re-read its file when
 * `content` is null or empty. A path no source reads changes nothing. */
DOMAIN_SERVICE_API void DOMAIN_SERVICE_CALL refreshDomainConfig(const char* path,
                                                                const char* content);

/* Releases a text returned by the functions above; null is ignored. */
DOMAIN_SERVICE_API void DOMAIN_SERVICE_CALL releaseCharArray(char* text);

/* Makes the per-account configuration re-read the signed-in user's
 * parameters. */
DOMAIN_SERVICE_API void DOMAIN_SERVICE_CALL updateAccountDomainConfig(void);

#ifdef __cplusplus
}
#endif

#endif /* DOMAIN_SERVICE_H_ */

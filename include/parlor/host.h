/* Parlor host embedding interface.
 *
 * A native host application (Android, iOS, or a desktop test host) embeds the
 * game view and talks to it through these calls:
 *
 *   - the host installs one call function; the game calls it for every
 *     request to the host (the Android route passes the method name and the
 *     parameter text, as does the iOS route);
 *   - the host delivers its replies with parlor_send_message; they are queued
 *     and delivered on the game's main thread at the start of the next frame,
 *     to the method of the scene object with that name (e.g. object
 *     "nativeBridge", method "apiGameInfo").
 *
 * All strings are UTF-8 and NUL-terminated; the game copies what it keeps.
 * parlor_send_message may be called from any thread.
 */
#ifndef PARLOR_HOST_H
#define PARLOR_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Receives every request of the game: the method name and its parameter text
 * (possibly empty). `user` is the pointer given to parlor_set_host_call.
 * It runs on the game's main thread, inside the request, so it must not block.
 * `method` and `parameter` live only until it returns: copy what you keep. */
typedef void (*parlor_host_call_fn)(const char* method, const char* parameter, void* user);

/* Installs (or, with NULL, removes) the host's call function. */
void parlor_set_host_call(parlor_host_call_fn fn, void* user);

/* Queues a reply for `method` of the scene object named `object`. The texts
 * are copied before it returns; a NULL argument reads as "". */
void parlor_send_message(const char* object, const char* method, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* PARLOR_HOST_H */

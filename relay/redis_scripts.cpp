/*
 * Builds the Lua scripts the Redis store runs, each one made of the shared helpers in kCommon
 * followed by one command's body. The shared helpers keep the bytes counter in step with every
 * entry added or dropped, and they prune expired entries lazily when a mailbox or group is
 * touched, or through a full sweep when a limit is reached. script() joins the two texts and
 * hashes the result with SHA-1 so the store can call it by EVALSHA. Each accessor builds its
 * script once, on first use, and hands back the same object after that.
 */
#include "relay/redis_scripts.hpp"

#include <openssl/evp.h>

#include <cstdio>

namespace quib::relay_service::redis_scripts {
namespace {

// Numbers go to Redis through "%.0f": Lua's own conversion would write a
// sequence number (about 1.7e15) in exponent form. Costs match the embedded
// store's: the payload plus 64 for the bookkeeping around each entry.
constexpr const char* kCommon = R"lua(
local P = ARGV[1]
local now = tonumber(ARGV[2])
local OVER = 64
local function num(n) return string.format('%.0f', n) end
local function add_bytes(n) if n ~= 0 then redis.call('INCRBY', P .. 'bytes', num(n)) end end
local function frame_parts(m)
  local a = string.find(m, ':', 1, true)
  local b = string.find(m, ':', a + 1, true)
  return tonumber(string.sub(m, 1, a - 1)), tonumber(string.sub(m, a + 1, b - 1)), string.sub(m, b + 1)
end
local function item_parts(m)
  local a = string.find(m, ':', 1, true)
  return tonumber(string.sub(m, 1, a - 1)), string.sub(m, a + 1)
end

-- Drops the expired frames; an emptied mailbox is erased and false returned.
local function prune_mailbox(id)
  local key = P .. 'f:' .. id
  while true do
    local first = redis.call('ZRANGE', key, 0, 0)
    if #first == 0 then break end
    local _, expiry, frame = frame_parts(first[1])
    if expiry > now then
      redis.call('ZADD', P .. 'mb', num(expiry), id)
      return true
    end
    redis.call('ZREMRANGEBYRANK', key, 0, 0)
    add_bytes(-(#frame + OVER))
  end
  if redis.call('ZREM', P .. 'mb', id) == 1 then add_bytes(-(#id + OVER)) end
  return false
end

local function erase_mailbox(id)
  local key = P .. 'f:' .. id
  for _, m in ipairs(redis.call('ZRANGE', key, 0, -1)) do
    local _, _, frame = frame_parts(m)
    add_bytes(-(#frame + OVER))
  end
  redis.call('DEL', key)
  if redis.call('ZREM', P .. 'mb', id) == 1 then add_bytes(-(#id + OVER)) end
end

-- Rescores the group by its earliest expiry; an empty group is erased and false returned.
local function group_update(id)
  local expiry = nil
  local first = redis.call('LINDEX', P .. 'i:' .. id, 0)
  if first then expiry = item_parts(first) end
  local present = redis.call('ZRANGE', P .. 'p:' .. id, 0, 0, 'WITHSCORES')
  if #present > 0 then
    local p = tonumber(present[2])
    if not expiry or p < expiry then expiry = p end
  end
  if not expiry then
    if redis.call('ZREM', P .. 'gr', id) == 1 then add_bytes(-(#id + OVER)) end
    return false
  end
  redis.call('ZADD', P .. 'gr', num(expiry), id)
  return true
end

local function prune_group(id)
  local items = P .. 'i:' .. id
  while true do
    local first = redis.call('LINDEX', items, 0)
    if not first then break end
    local expiry, text = item_parts(first)
    if expiry > now then break end
    redis.call('LPOP', items)
    add_bytes(-(#text + OVER))
  end
  local present = P .. 'p:' .. id
  for _, device in ipairs(redis.call('ZRANGEBYSCORE', present, '-inf', num(now))) do
    add_bytes(-(#device + OVER))
  end
  redis.call('ZREMRANGEBYSCORE', present, '-inf', num(now))
  return group_update(id)
end

local function sweep()
  for _, id in ipairs(redis.call('ZRANGEBYSCORE', P .. 'mb', '-inf', num(now))) do prune_mailbox(id) end
  for _, id in ipairs(redis.call('ZRANGEBYSCORE', P .. 'gr', '-inf', num(now))) do prune_group(id) end
end

-- At a limit, expired entries that no read has touched yet still count;
-- sweeping them first means only what is really held can refuse a write.
local function room_for_one_more(set, limit)
  if redis.call('ZCARD', P .. set) < limit then return true end
  sweep()
  return redis.call('ZCARD', P .. set) < limit
end
local function fits(more, max)
  local held = tonumber(redis.call('GET', P .. 'bytes') or '0')
  return more <= max and held <= max - more
end
local function room_for_bytes(more, max)
  if fits(more, max) then return true end
  sweep()
  return fits(more, max)
end

-- One counter for every mailbox, never below the clock in ms times 1000, so
-- that a number is never handed out twice.
local function next_seq()
  local last = tonumber(redis.call('GET', P .. 'seq') or '0')
  local seq = math.max(last + 1, now * 1000)
  redis.call('SET', P .. 'seq', num(seq))
  return seq
end
)lua";

// Refusal codes, in the order of the C++ enum: 0 none, 1 mailbox full,
// 2 too many mailboxes, 3 group full, 4 too many groups, 5 store full.
constexpr const char* kSend = R"lua(
local id, frame = ARGV[3], ARGV[4]
local ttl, max_frames, max_mailboxes, max_bytes = tonumber(ARGV[5]), tonumber(ARGV[6]), tonumber(ARGV[7]), tonumber(ARGV[8])
local exists = redis.call('ZSCORE', P .. 'mb', id) and prune_mailbox(id)
local cost = #frame + OVER
if not exists then
  if not room_for_one_more('mb', max_mailboxes) then return {2, '0'} end
  cost = cost + #id + OVER
elseif redis.call('ZCARD', P .. 'f:' .. id) >= max_frames then
  return {1, '0'}
end
if not room_for_bytes(cost, max_bytes) then return {5, '0'} end
local seq = next_seq()
local expiry = now + ttl
redis.call('ZADD', P .. 'f:' .. id, num(seq), num(seq) .. ':' .. num(expiry) .. ':' .. frame)
if not exists then redis.call('ZADD', P .. 'mb', num(expiry), id) end
add_bytes(cost)
redis.call('PUBLISH', P .. 'wake', 'p' .. id)
return {0, num(seq)}
)lua";

// Returns the frames whose seq is strictly above ARGV[4], because of the '(' bound, as flat
// seq/frame pairs in ascending seq. With frames at seq 5 and 9 and after 5, it returns {"9",
// frame}. A mailbox that is unknown, or whose frames have all expired, gives an empty array, and
// pruning also rescores the mailbox by its new oldest frame.
constexpr const char* kRecv = R"lua(
local id = ARGV[3]
if not redis.call('ZSCORE', P .. 'mb', id) or not prune_mailbox(id) then return {} end
local out = {}
for _, m in ipairs(redis.call('ZRANGEBYSCORE', P .. 'f:' .. id, '(' .. ARGV[4], '+inf')) do
  local seq, _, frame = frame_parts(m)
  out[#out + 1] = num(seq)
  out[#out + 1] = frame
end
return out
)lua";

// Refunds every frame's bytes and the mailbox's own entry, then publishes "cID" so that receivers
// held on any instance are woken. It publishes even when the mailbox did not exist.
constexpr const char* kClose = R"lua(
local id = ARGV[3]
erase_mailbox(id)
redis.call('PUBLISH', P .. 'wake', 'c' .. id)
return 0
)lua";

// Turning presence off never refuses: it removes the device if present and returns how many
// remain, and group_update erases the group once it has no items and no devices left. Turning it
// on charges only for what is new. A new group "g" with a new device "dev" costs 1+64 + 3+64 = 132
// bytes, while a known device is only given a fresh expiry. The device limit is checked only on an
// existing group, since a new one starts empty.
constexpr const char* kPresence = R"lua(
local group, device, on = ARGV[3], ARGV[4], ARGV[5] == '1'
local ttl, max_groups, max_devices, max_bytes = tonumber(ARGV[6]), tonumber(ARGV[7]), tonumber(ARGV[8]), tonumber(ARGV[9])
local present = P .. 'p:' .. group
local exists = redis.call('ZSCORE', P .. 'gr', group) and prune_group(group)
if not on then
  if not exists then return {0, 0} end
  if redis.call('ZREM', present, device) == 1 then add_bytes(-(#device + OVER)) end
  local count = redis.call('ZCARD', present)
  group_update(group)
  return {0, count}
end
local cost = 0
if not exists then
  if not room_for_one_more('gr', max_groups) then return {4, 0} end
  cost = cost + #group + OVER
end
local known = exists and redis.call('ZSCORE', present, device)
if not known then
  if exists and redis.call('ZCARD', present) >= max_devices then return {3, 0} end
  cost = cost + #device + OVER
end
if not room_for_bytes(cost, max_bytes) then return {5, 0} end
redis.call('ZADD', present, num(now + ttl), device)
group_update(group)
add_bytes(cost)
return {0, redis.call('ZCARD', present)}
)lua";

// A full group gives up its oldest item: on a clipboard the newest copy is
// the one that matters.
constexpr const char* kPut = R"lua(
local group, text, expiry = ARGV[3], ARGV[4], tonumber(ARGV[5])
local max_items, max_groups, max_bytes = tonumber(ARGV[6]), tonumber(ARGV[7]), tonumber(ARGV[8])
local items = P .. 'i:' .. group
local exists = redis.call('ZSCORE', P .. 'gr', group) and prune_group(group)
if not exists and not room_for_one_more('gr', max_groups) then return 4 end
local freed = 0
if exists and redis.call('LLEN', items) >= max_items then
  local _, oldest = item_parts(redis.call('LINDEX', items, 0))
  freed = #oldest + OVER
end
local cost = #text + OVER
if not exists then cost = cost + #group + OVER end
local more = cost - freed
if more < 0 then more = 0 end
if not room_for_bytes(more, max_bytes) then return 5 end
if freed > 0 then redis.call('LPOP', items) end
redis.call('RPUSH', items, num(expiry) .. ':' .. text)
group_update(group)
add_bytes(cost - freed)
return 0
)lua";

// Returns the group's item texts in put order, oldest first, after expired items have been
// dropped. The "EXPIRY:" prefix is cut off, so each entry is the JSON as the store wrote it.
constexpr const char* kList = R"lua(
local group = ARGV[3]
if not redis.call('ZSCORE', P .. 'gr', group) or not prune_group(group) then return {} end
local out = {}
for _, m in ipairs(redis.call('LRANGE', P .. 'i:' .. group, 0, -1)) do
  local _, text = item_parts(m)
  out[#out + 1] = text
end
return out
)lua";

// A bucket holds one second's worth of requests and refills continuously;
// a clock that steps back refills nothing. A bucket left alone is full again
// within a second, so Redis may forget it soon after: it is as if never seen.
constexpr const char* kAdmit = R"lua(
local key, rate = P .. 'rate:' .. ARGV[3], tonumber(ARGV[4])
local bucket = redis.call('HMGET', key, 'tokens', 'at')
local tokens = rate
if bucket[1] then
  local elapsed = math.max(now - tonumber(bucket[2]), 0)
  tokens = math.min(rate, tonumber(bucket[1]) + elapsed * rate / 1000)
end
local allowed = 0
if tokens >= 1 then
  tokens = tokens - 1
  allowed = 1
end
redis.call('HSET', key, 'tokens', string.format('%.6f', tokens), 'at', num(now))
redis.call('PEXPIRE', key, 2000)
return allowed
)lua";

// Prunes every mailbox and group whose score (earliest expiry) is at or before now, refunding
// their bytes.
constexpr const char* kSweep = R"lua(
sweep()
return 0
)lua";

// The hash covers the full text (helpers plus body), which is exactly what EVAL sends after a
// NOSCRIPT. A name built from anything else would never match the script Redis has registered.
Script script(const char* body) {
    Script made{std::string(kCommon) + body, {}};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(made.text.data(), made.text.size(), digest, &length, EVP_sha1(), nullptr);
    for (unsigned int i = 0; i < length; ++i) {
        char hex[3];
        // Two lowercase hex digits per digest byte; hex holds them plus the terminator. SHA-1's 20
        // bytes therefore give a 40-character name.
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        made.sha1 += hex;
    }
    return made;
}

}  // namespace

const Script& send() {
    // The script is built on the first call and is the same object from then on. RedisStore::run
    // keeps a reference to it inside the reply callback, and it relies on the object outliving
    // every pending call.
    static const Script made = script(kSend);
    return made;
}
const Script& recv() {
    static const Script made = script(kRecv);
    return made;
}
const Script& close() {
    static const Script made = script(kClose);
    return made;
}
const Script& presence() {
    static const Script made = script(kPresence);
    return made;
}
const Script& put() {
    static const Script made = script(kPut);
    return made;
}
const Script& list() {
    static const Script made = script(kList);
    return made;
}
const Script& admit() {
    static const Script made = script(kAdmit);
    return made;
}
const Script& sweep() {
    static const Script made = script(kSweep);
    return made;
}

}  // namespace quib::relay_service::redis_scripts

# start_unlocked_keyring PASSWORD: starts gnome-keyring's Secret Service on
# the session bus, unlocked with the password, and waits until it answers
# there: the daemon returns a moment before it owns its name, and a first
# command in that moment finds no keyring at all.
start_unlocked_keyring() {
  echo -n "$1" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for _ in $(seq 200); do
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/ && return 0
    sleep 0.05
  done
  return 1
}

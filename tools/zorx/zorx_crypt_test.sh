#!/bin/sh
# zorx on encrypted archives made by zorpack: encrypted entries of versions
# 29 and 36 (with a 40-character password, long enough for the two key
# derivations to differ), encrypted headers, wrong and missing passwords,
# and the end block that is accepted by its zero tail.
#   zorx_crypt_test.sh ZORX ZORPACK WORKDIR
set -u
. "$(dirname "$0")/zorx_test_lib.sh"

pack() {
  "$ZORPACK" -m store "$@" >/dev/null 2>pack.err || { fail "zorpack $*: $(cat pack.err)"; return 1; }
}

# errors_are TEXT...: err.txt holds exactly these lines ("Password for ..."
# prompts without a line end are dropped first).
errors_are() {
  expected=$(printf '%s\n' "$@")
  actual=$(sed 's/^Password for [^:]*: //' err.txt)
  [ "$actual" = "$expected" ] || fail "error lines
$actual
expected
$expected"
}

same_tree() {
  diff -r "$1" "$2" >/dev/null 2>&1 || fail "$2 differs from $1: $(diff -rq "$1" "$2" 2>&1 | head -3)"
}

mkdir -p src/sub
printf 'hello\n' >src/a.txt
head -c 300001 /dev/urandom >src/sub/random.bin
printf 'deep' >src/sub/b.txt
long40=0123456789-forty-characters-password-xyz
[ ${#long40} -eq 40 ] || fail "the long password has ${#long40} characters"

# ---- encrypted entries with the right password: both versions, a short and
# a 40-character password, a plain archive and a self-extracting one
for version in 29 36; do
  for password in secret "$long40"; do
    name=e$version-${#password}
    pack -p "$password" --crypt-version "$version" "$name.zor" src || continue
    run 0 "-p$password" "$name.zor" "out-$name"
    same_tree src "out-$name"
    [ -s err.txt ] && fail "$name: error output: $(cat err.txt)"
    grep -qF "$password" out.txt err.txt && fail "$name: the password appears in the output"
  done
done
head -c 120000 /dev/urandom >module.bin
pack --sfx module.bin -p "$long40" --crypt-version 29 setup.exe src &&
  run 0 "-p$long40" setup.exe out-sfx && same_tree src out-sfx

# ---- the password typed at the prompt (UTF-8 on the terminal, the ANSI code
# page in the key derivation, as the module's command line gives it)
pack -p 'pässwörd' --crypt-version 36 umlaut.zor src &&
  printf 'pässwörd\n' | "$ZORX" umlaut.zor out-prompt >out.txt 2>err.txt
code=$?
[ "$code" -eq 0 ] || fail "password at the prompt: exit $code: $(cat err.txt)"
same_tree src out-prompt
[ "$(grep -c 'Password for' err.txt)" -eq 1 ] || fail "the prompt was not shown exactly once: $(cat err.txt)"

# ---- a wrong password: every encrypted entry fails with the password hint,
# nothing damaged is left
pack -p "$long40" --crypt-version 29 wrong.zor src/a.txt src/sub &&
  run 3 -p"${long40%z}" wrong.zor out-wrong
errors_are "CRC failed in the encrypted file a.txt (wrong password ?)" \
  "CRC failed in the encrypted file b.txt (wrong password ?)" \
  "CRC failed in the encrypted file random.bin (wrong password ?)"
[ -z "$(ls -A out-wrong 2>/dev/null)" ] || fail "a wrong password left files: $(ls -A out-wrong)"

# ---- no password at all: the prompt is cancelled
run 1 wrong.zor out-none
errors_are "Wrong password for a.txt"

# ---- encrypted headers
for version in 29 36; do
  pack -p "$long40" --crypt-version "$version" --encrypt-headers "h$version.zor" src || continue
  grep -q "random.bin" "h$version.zor" && fail "an encrypted header shows a name"
  run 0 "-p$long40" "h$version.zor" "out-h$version"
  same_tree src "out-h$version"
done
# A wrong header password fails the first header after the main header.
run 3 -pSecret h36.zor out-hwrong
errors_are "CRC failed in the encrypted file $WORK/h36.zor (wrong password ?)"
[ -z "$(ls -A out-hwrong 2>/dev/null)" ] || fail "a wrong header password extracted $(ls -A out-hwrong)"
# Without a password the header prompt is cancelled: a user break.
run 255 h36.zor out-hnone

# ---- an encrypted end block that fails its check but ends in seven zero
# bytes is accepted
pack -p secret --encrypt-headers --end-zero-tail tail.zor src &&
  run 0 -psecret tail.zor out-tail && same_tree src out-tail
[ -s err.txt ] && fail "zero-tail end block: $(cat err.txt)"

# ---- zorpack's password from a file, the environment and its own prompt:
# each archive opens with that password and with no other
printf 'from-a-file\r\nsecond line\n' >password.txt
printf 'no-line-end' >password-bare.txt
prompt_pack() {   # ARCHIVE FIRST SECOND: -p alone, answered on a terminal
  python3 - "$ZORPACK" "$@" <<'PY' >prompt.txt 2>&1
import os, pty, sys, time
zorpack, archive, first, second = sys.argv[1:5]
pid, fd = pty.fork()
if pid == 0:
    os.execv(zorpack, [zorpack, "-m", "lz", archive, "src", "-p"])
seen = b""
def wait_for(text):
    global seen
    while text not in seen:
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            chunk = b""
        if not chunk:
            sys.exit("ended before " + text.decode() + ": " + seen.decode(errors="replace"))
        seen += chunk
wait_for(b"Password: ")
time.sleep(0.2)
os.write(fd, first.encode() + b"\n")
wait_for(b"again: ")
time.sleep(0.2)
os.write(fd, second.encode() + b"\n")
while True:
    try:
        chunk = os.read(fd, 1024)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
status = os.waitpid(pid, 0)[1]
sys.stdout.write(seen.decode(errors="replace"))
if first.encode() in seen:
    sys.exit("the password was echoed")
sys.exit(os.waitstatus_to_exitcode(status))
PY
}
for how in file bare env prompt; do
  case $how in
    file) password=from-a-file; pack --password-file password.txt -m lz "$how.zor" src ;;
    bare) password=no-line-end; pack --password-file password-bare.txt "$how.zor" src ;;
    env) password=from-the-env; ZORPACK_TEST_PASSWORD=$password pack --password-env ZORPACK_TEST_PASSWORD "$how.zor" src ;;
    prompt) password=typed-unseen
      prompt_pack "$how.zor" "$password" "$password" || fail "prompt: $(cat prompt.txt)" ;;
  esac
  run 0 "-p$password" "$how.zor" "out-pw-$how"
  same_tree src "out-pw-$how"
  run 3 "-p$password-not" "$how.zor" "out-pw-$how-wrong"
done
prompt_pack differ.zor one two && fail "two different passwords at the prompt were taken"
[ -e differ.zor ] && fail "an archive was written after the passwords differed"
for args in "--password-env ZORPACK_TEST_UNSET x.zor src" "--password-file no-such-file x.zor src"; do
  # shellcheck disable=SC2086
  "$ZORPACK" $args >/dev/null 2>&1
  [ $? -eq 2 ] || fail "zorpack $args was not refused"
done

# ---- what zorpack refuses
for args in "--encrypt-headers x.zor src" "-p secret --crypt-version 30 x.zor src" \
  "-p $(printf 'x%.0s' $(seq 128)) x.zor src" "-p 日本 x.zor src" "-p secret --end-zero-tail x.zor src"; do
  # shellcheck disable=SC2086
  "$ZORPACK" -m store $args >/dev/null 2>&1
  [ $? -eq 2 ] || fail "zorpack $args was not refused"
done

finish "zorx encryption: all checks passed"

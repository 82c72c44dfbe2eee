package main

import (
	"database/sql"
	"fmt"
	"path/filepath"
	"regexp"
	"strconv"
	"sync"
	"time"
)

// TURN credentials are handed out per account and end: "EXPIRY-ACCOUNT-RANDOM",
// EXPIRY in Unix seconds. No ":" in them: webrtcbin splits the user:password
// of its TURN URL at the first colon even when the colon was escaped. The client uses the one text as user name and as
// password, so coturn cannot derive the password from a shared secret (its
// REST form); it looks each user up in a user database instead, which this
// server fills and from which it deletes every credential that has expired.
// coturn's user-quota then bounds the relays of each credential, and an
// account holds at most two live credentials (the current and its
// predecessor), so at most twice that many relays.
const (
	turnRealm              = "parlavo.local"
	turnAllocationsPerUser = 8
	turnDatabaseName       = "turn.db"
)

// turnCredentialPattern matches handed-out credentials, to mask them in logs.
var turnCredentialPattern = regexp.MustCompile(`\b[0-9]{10,}-[0-9]+-[0-9a-f]{24}\b`)

// coturnSchema is coturn's SQLite schema: coturn reads every table of it.
const coturnSchema = `
CREATE TABLE IF NOT EXISTS turnusers_lt (realm varchar(127) default '', name varchar(512), hmackey char(128), PRIMARY KEY (realm,name));
CREATE TABLE IF NOT EXISTS turn_secret (realm varchar(127) default '', value varchar(256), primary key (realm,value));
CREATE TABLE IF NOT EXISTS allowed_peer_ip (realm varchar(127) default '', ip_range varchar(256), primary key (realm,ip_range));
CREATE TABLE IF NOT EXISTS denied_peer_ip (realm varchar(127) default '', ip_range varchar(256), primary key (realm,ip_range));
CREATE TABLE IF NOT EXISTS turn_origin_to_realm (origin varchar(127), realm varchar(127), primary key (origin));
CREATE TABLE IF NOT EXISTS turn_realm_option (realm varchar(127) default '', opt varchar(32), value varchar(128), primary key (realm,opt));
CREATE TABLE IF NOT EXISTS oauth_key (kid varchar(128), ikm_key varchar(256), timestamp bigint default 0, lifetime integer default 0, as_rs_alg varchar(64) default '', realm varchar(127), primary key (kid));
CREATE TABLE IF NOT EXISTS admin_user (name varchar(32), realm varchar(127), password varchar(127), primary key (name));
`

// turnCredentials issues and retires the credentials of coturn's users.
type turnCredentials struct {
	db       *sql.DB
	lifetime time.Duration

	mu     sync.Mutex
	issued map[int64]issuedCredential // by account
}

type issuedCredential struct {
	text    string
	expires time.Time
}

// openTURNCredentials opens coturn's user database in dir, without the
// credentials of an earlier run.
func openTURNCredentials(dir string, lifetime time.Duration) (*turnCredentials, error) {
	path := filepath.Join(dir, turnDatabaseName)
	if err := restrictToOwner(path, true); err != nil {
		return nil, err
	}
	db, err := sql.Open("sqlite3", "file:"+path+"?_busy_timeout=5000")
	if err != nil {
		return nil, err
	}
	db.SetMaxOpenConns(1)
	if _, err := db.Exec(coturnSchema + `DELETE FROM turnusers_lt;`); err != nil {
		db.Close()
		return nil, fmt.Errorf("TURN user database %s: %w", path, err)
	}
	return &turnCredentials{db: db, lifetime: lifetime, issued: map[int64]issuedCredential{}}, nil
}

func (t *turnCredentials) close() error {
	t.db.Exec(`DELETE FROM turnusers_lt`)
	return t.db.Close()
}

// forAccount returns the account's credential, a new one once the current
// one has lived half its life, so that a room started now keeps its relay
// for at least half a lifetime.
func (t *turnCredentials) forAccount(userID int64, now time.Time) (string, error) {
	t.mu.Lock()
	defer t.mu.Unlock()
	if current, ok := t.issued[userID]; ok && current.expires.Sub(now) > t.lifetime/2 {
		return current.text, nil
	}
	expires := now.Add(t.lifetime)
	text := strconv.FormatInt(expires.Unix(), 10) + "-" + strconv.FormatInt(userID, 10) + "-" + randomHex(12)
	if _, err := t.db.Exec(`INSERT INTO turnusers_lt (realm, name, hmackey) VALUES (?, ?, ?)`,
		turnRealm, text, turnKey(text, turnRealm)); err != nil {
		return "", err
	}
	t.issued[userID] = issuedCredential{text: text, expires: expires}
	return text, nil
}

// retireExpired deletes the credentials whose expiry has passed: coturn
// then refuses their new relays and the refreshes of their old ones.
func (t *turnCredentials) retireExpired(now time.Time) error {
	t.mu.Lock()
	defer t.mu.Unlock()
	for userID, c := range t.issued {
		if !now.Before(c.expires) {
			delete(t.issued, userID)
		}
	}
	_, err := t.db.Exec(`DELETE FROM turnusers_lt WHERE CAST(substr(name, 1, instr(name, '-') - 1) AS INTEGER) <= ?`,
		now.Unix())
	return err
}

// maskTURNCredentials replaces every handed-out credential in a log line.
func maskTURNCredentials(line string) string {
	return turnCredentialPattern.ReplaceAllString(line, "[credential]")
}

package main

import (
	"database/sql"
	"errors"
	"fmt"
	"os"
	"path/filepath"

	_ "github.com/mattn/go-sqlite3"
)

// Store keeps accounts, sign-in state, meetings and uploads in one SQLite
// database. WAL journaling with full synchronisation means a write that was
// answered survives a crash of the process right after it.
type Store struct {
	db *sql.DB
}

// errNotFound is returned when a looked-up row does not exist.
var errNotFound = errors.New("not found")

const schema = `
CREATE TABLE IF NOT EXISTS users (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	email TEXT NOT NULL UNIQUE,
	name TEXT NOT NULL DEFAULT '',
	uuid TEXT NOT NULL,
	created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS code_tokens (
	token_hash TEXT PRIMARY KEY,
	email TEXT NOT NULL,
	code_hash TEXT NOT NULL,
	expires_at_ms INTEGER NOT NULL,
	failures INTEGER NOT NULL DEFAULT 0,
	used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sessions (
	token_hash TEXT PRIMARY KEY,
	user_id INTEGER NOT NULL REFERENCES users(id),
	created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS meetings (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	user_id INTEGER NOT NULL REFERENCES users(id),
	minutes_user_id INTEGER NOT NULL REFERENCES users(id),
	is_audience_default INTEGER NOT NULL,
	topic TEXT NOT NULL,
	description TEXT NOT NULL,
	minutes TEXT NOT NULL DEFAULT '',
	code TEXT NOT NULL,
	sfu TEXT NOT NULL,
	turn TEXT NOT NULL,
	begin_at INTEGER NOT NULL,
	end_at INTEGER NOT NULL,
	recurring INTEGER NOT NULL,
	from_meeting_id INTEGER,
	created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS meetings_from ON meetings(from_meeting_id);
CREATE TABLE IF NOT EXISTS attendance (
	meeting_id INTEGER NOT NULL REFERENCES meetings(id),
	user_id INTEGER NOT NULL REFERENCES users(id),
	created_at INTEGER NOT NULL,
	PRIMARY KEY (meeting_id, user_id)
);
CREATE TABLE IF NOT EXISTS files (
	id TEXT PRIMARY KEY,
	name TEXT NOT NULL,
	size INTEGER NOT NULL,
	owner_id INTEGER NOT NULL REFERENCES users(id),
	created_at INTEGER NOT NULL
);
`

// OpenStore opens (creating when needed) the database in dir.
func OpenStore(dir string) (*Store, error) {
	path := filepath.Join(dir, "parlavo.db")
	// The database holds e-mail addresses and meeting texts: readable by the
	// owner only, whatever the umask or an older version left behind.
	// SQLite gives its -wal and -shm files the main file's mode.
	if err := restrictToOwner(path, true); err != nil {
		return nil, err
	}
	for _, side := range []string{"-wal", "-shm"} {
		if err := restrictToOwner(path+side, false); err != nil {
			return nil, err
		}
	}
	dsn := "file:" + path + "?_journal_mode=WAL&_synchronous=FULL&_busy_timeout=5000&_foreign_keys=on"
	db, err := sql.Open("sqlite3", dsn)
	if err != nil {
		return nil, err
	}
	// One connection: SQLite serialises writers anyway, and this keeps
	// "database is locked" out of the picture.
	db.SetMaxOpenConns(1)
	if _, err := db.Exec(schema); err != nil {
		db.Close()
		return nil, fmt.Errorf("database %s: %w", path, err)
	}
	if err := migrate(db); err != nil {
		db.Close()
		return nil, fmt.Errorf("database %s: %w", path, err)
	}
	return &Store{db: db}, nil
}

// migrate brings a database made by an older version up to the schema.
func migrate(db *sql.DB) error {
	var n int
	if err := db.QueryRow(`SELECT COUNT(*) FROM pragma_table_info('meetings') WHERE name = 'pending_recorder'`).Scan(&n); err != nil {
		return err
	}
	if n == 0 {
		// A recorder address without an account: minutes_user_id holds the
		// host (it must name an account) and is read as 0.
		if _, err := db.Exec(`ALTER TABLE meetings ADD COLUMN pending_recorder TEXT NOT NULL DEFAULT ''`); err != nil {
			return err
		}
	}
	_, err := db.Exec(`CREATE INDEX IF NOT EXISTS meetings_pending ON meetings(pending_recorder) WHERE pending_recorder != ''`)
	return err
}

// restrictToOwner makes path mode 0600, creating it empty when create is
// set and it is missing.
func restrictToOwner(path string, create bool) error {
	if create {
		f, err := os.OpenFile(path, os.O_RDWR|os.O_CREATE, 0o600)
		if err != nil {
			return err
		}
		f.Close()
	}
	err := os.Chmod(path, 0o600)
	if errors.Is(err, os.ErrNotExist) {
		return nil
	}
	return err
}

// Close closes the database.
func (s *Store) Close() error { return s.db.Close() }

// IsEmpty tells whether no account exists yet (used by --demo).
func (s *Store) IsEmpty() (bool, error) {
	var n int
	err := s.db.QueryRow(`SELECT COUNT(*) FROM users`).Scan(&n)
	return n == 0, err
}

func scanUser(row interface{ Scan(...any) error }) (UserRecord, error) {
	var u UserRecord
	err := row.Scan(&u.ID, &u.Email, &u.Name, &u.UUID)
	if errors.Is(err, sql.ErrNoRows) {
		return u, errNotFound
	}
	return u, err
}

const userColumns = `id, email, name, uuid`

// UserByID loads one account.
func (s *Store) UserByID(id int64) (UserRecord, error) {
	return scanUser(s.db.QueryRow(`SELECT `+userColumns+` FROM users WHERE id = ?`, id))
}

// UserByEmail loads one account by its (lower-case) e-mail address.
func (s *Store) UserByEmail(email string) (UserRecord, error) {
	return scanUser(s.db.QueryRow(`SELECT `+userColumns+` FROM users WHERE email = ?`, email))
}

// EnsureUser returns the account of email, creating it without a name when
// it does not exist yet. Meetings that name the address as their recorder
// from before it had an account become the account's.
func (s *Store) EnsureUser(email string, now int64) (UserRecord, error) {
	u, err := s.UserByEmail(email)
	if errors.Is(err, errNotFound) {
		if _, err := s.db.Exec(`INSERT OR IGNORE INTO users (email, name, uuid, created_at) VALUES (?, '', ?, ?)`,
			email, newUUID(), now); err != nil {
			return u, err
		}
		u, err = s.UserByEmail(email)
	}
	if err != nil {
		return u, err
	}
	_, err = s.db.Exec(`UPDATE meetings SET minutes_user_id = ?, pending_recorder = '' WHERE pending_recorder = ?`, u.ID, email)
	return u, err
}

// SetUserName renames an account.
func (s *Store) SetUserName(id int64, name string) error {
	_, err := s.db.Exec(`UPDATE users SET name = ? WHERE id = ?`, name, id)
	return err
}

// SetUserUUID replaces the account's UUID, which renews its personal code.
func (s *Store) SetUserUUID(id int64, uuid string) error {
	_, err := s.db.Exec(`UPDATE users SET uuid = ? WHERE id = ?`, uuid, id)
	return err
}

// AddCodeToken records a one-time code sent to email.
func (s *Store) AddCodeToken(tokenHash, email, codeHash string, expiresAt int64) error {
	_, err := s.db.Exec(`INSERT INTO code_tokens (token_hash, email, code_hash, expires_at_ms) VALUES (?, ?, ?, ?)`,
		tokenHash, email, codeHash, expiresAt)
	return err
}

// CodeToken is the stored state of one one-time code.
type CodeToken struct {
	Email     string
	CodeHash  string
	ExpiresAt int64 // Unix milliseconds
	Failures  int
	Used      bool
}

// CodeTokenByHash loads a one-time code's state.
func (s *Store) CodeTokenByHash(tokenHash string) (CodeToken, error) {
	var c CodeToken
	var used int
	err := s.db.QueryRow(`SELECT email, code_hash, expires_at_ms, failures, used FROM code_tokens WHERE token_hash = ?`,
		tokenHash).Scan(&c.Email, &c.CodeHash, &c.ExpiresAt, &c.Failures, &used)
	if errors.Is(err, sql.ErrNoRows) {
		return c, errNotFound
	}
	c.Used = used != 0
	return c, err
}

// ClaimCodeAttempt counts one try of a code against a code token; false
// when the token is spent or has had its limit of tries. The column keeps
// its old name: it counts every try now, not only the wrong ones.
func (s *Store) ClaimCodeAttempt(tokenHash string, limit int) (bool, error) {
	res, err := s.db.Exec(`UPDATE code_tokens SET failures = failures + 1
		WHERE token_hash = ? AND used = 0 AND failures < ?`, tokenHash, limit)
	if err != nil {
		return false, err
	}
	n, err := res.RowsAffected()
	return n == 1, err
}

// UseCodeToken marks the code as spent; false when it was spent already (a
// concurrent sign-in with the same code won).
func (s *Store) UseCodeToken(tokenHash string) (bool, error) {
	res, err := s.db.Exec(`UPDATE code_tokens SET used = 1 WHERE token_hash = ? AND used = 0`, tokenHash)
	if err != nil {
		return false, err
	}
	n, err := res.RowsAffected()
	return n == 1, err
}

// AddSession stores a sign-in token (by its hash) for a user.
func (s *Store) AddSession(tokenHash string, userID, now int64) error {
	_, err := s.db.Exec(`INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)`, tokenHash, userID, now)
	return err
}

// UserBySession finds the user of a sign-in token hash.
func (s *Store) UserBySession(tokenHash string) (UserRecord, error) {
	return scanUser(s.db.QueryRow(`SELECT u.id, u.email, u.name, u.uuid FROM sessions s
		JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?`, tokenHash))
}

// errQuota reports that a file would take its owner past the quota.
var errQuota = errors.New("upload quota used up")

// AddFile records an uploaded file unless its owner's files would then
// take more than quota bytes. Check and insert are one statement, so
// simultaneous uploads cannot slip in under the quota together.
func (s *Store) AddFile(id, name string, size, ownerID, now, quota int64) error {
	res, err := s.db.Exec(`INSERT INTO files (id, name, size, owner_id, created_at)
		SELECT ?, ?, ?, ?, ? WHERE (SELECT COALESCE(SUM(size), 0) FROM files WHERE owner_id = ?) + ? <= ?`,
		id, name, size, ownerID, now, ownerID, size, quota)
	if err != nil {
		return err
	}
	if n, err := res.RowsAffected(); err != nil || n == 0 {
		if err == nil {
			err = errQuota
		}
		return err
	}
	return nil
}

// UploadedBytes is how much the account keeps uploaded.
func (s *Store) UploadedBytes(ownerID int64) (int64, error) {
	var n int64
	err := s.db.QueryRow(`SELECT COALESCE(SUM(size), 0) FROM files WHERE owner_id = ?`, ownerID).Scan(&n)
	return n, err
}

// UnnamedFiles lists the files uploaded before the given time that no
// meeting's brief or minutes names (by their id, which every file URL holds).
func (s *Store) UnnamedFiles(before int64) ([]string, error) {
	rows, err := s.db.Query(`SELECT f.id FROM files f WHERE f.created_at < ? AND NOT EXISTS (
		SELECT 1 FROM meetings m WHERE instr(m.description, f.id) > 0 OR instr(m.minutes, f.id) > 0)`, before)
	if err != nil {
		return nil, err
	}
	defer rows.Close()
	var ids []string
	for rows.Next() {
		var id string
		if err := rows.Scan(&id); err != nil {
			return nil, err
		}
		ids = append(ids, id)
	}
	return ids, rows.Err()
}

// DeleteFile forgets an uploaded file.
func (s *Store) DeleteFile(id string) error {
	_, err := s.db.Exec(`DELETE FROM files WHERE id = ?`, id)
	return err
}

// FileName returns the stored name of an uploaded file.
func (s *Store) FileName(id string) (string, error) {
	var name string
	err := s.db.QueryRow(`SELECT name FROM files WHERE id = ?`, id).Scan(&name)
	if errors.Is(err, sql.ErrNoRows) {
		return "", errNotFound
	}
	return name, err
}

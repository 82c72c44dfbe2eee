package main

import (
	"errors"
	"fmt"
	"net/http"
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"unicode"
	"unicode/utf8"
)

// maxCodeAttempts is how many codes may be tried against one code token.
const maxCodeAttempts = 5

// normaliseEmail trims and lower-cases an address and checks its rough form.
func normaliseEmail(raw string) (string, error) {
	email := strings.ToLower(strings.TrimSpace(raw))
	if email == "" {
		return "", badRequest("Email is missing")
	}
	at := strings.Index(email, "@")
	if len(email) > 254 || at < 1 || at != strings.LastIndex(email, "@") || at == len(email)-1 ||
		strings.IndexFunc(email, func(r rune) bool { return unicode.IsSpace(r) || unicode.IsControl(r) }) >= 0 {
		return "", badRequest("Invalid email address")
	}
	return email, nil
}

// hasUnsafeCharacters finds control characters and the invisible marks
// that reorder text (bidirectional overrides, embeddings and isolates),
// which would let a name or topic show as something else on screen.
func hasUnsafeCharacters(text string) bool {
	return strings.IndexFunc(text, func(r rune) bool {
		switch {
		case unicode.IsControl(r):
			return true
		case r == 0x061c || r == 0x200e || r == 0x200f:
			return true
		case r >= 0x202a && r <= 0x202e, r >= 0x2066 && r <= 0x2069:
			return true
		}
		return false
	}) >= 0
}

// deliverCode stands in for e-mail: the code goes to the console and to a
// line "EMAIL CODE" of DIR/outbox.txt.
func (s *Server) deliverCode(email, code string) error {
	s.outboxMu.Lock()
	defer s.outboxMu.Unlock()
	f, err := os.OpenFile(filepath.Join(s.cfg.DataDir, "outbox.txt"), os.O_CREATE|os.O_APPEND|os.O_WRONLY, 0o600)
	if err != nil {
		return err
	}
	_, err = fmt.Fprintf(f, "%s %s\n", email, code)
	if closeErr := f.Close(); err == nil {
		err = closeErr
	}
	s.log.Printf("one-time code for %s: %s", email, code)
	return err
}

func (s *Server) signinSendCode(c *call) (any, error) {
	email, err := normaliseEmail(c.query.Get("Email"))
	if err != nil {
		return nil, err
	}
	now := s.now()
	if !s.limits.codeRequestsByClient.take(clientAddress(c.r), now) || !s.limits.codeRequestsByEmail.take(email, now) {
		return nil, refuse(http.StatusTooManyRequests, tooManyCodeRequestsText)
	}
	code := randomDigits(6)
	codeToken := randomHex(16)
	expires := s.now().Add(s.cfg.CodeTTL).UnixMilli()
	if err := s.store.AddCodeToken(hashSecret(codeToken), email, hashSecret(code), expires); err != nil {
		return nil, err
	}
	if err := s.deliverCode(email, code); err != nil {
		return nil, err
	}
	return textReply(codeToken), nil
}

func (s *Server) signin(c *call) (any, error) {
	email, err := normaliseEmail(c.query.Get("Email"))
	if err != nil {
		return nil, err
	}
	code := strings.TrimSpace(c.query.Get("Code"))
	if code == "" {
		return nil, badRequest("Code is missing")
	}
	if s.limits.signinFailures.reached(email, s.now()) {
		return nil, refuse(http.StatusTooManyRequests, tooManySigninsText)
	}
	tokenHash := hashSecret(strings.TrimSpace(c.query.Get("CodeToken")))
	stored, err := s.store.CodeTokenByHash(tokenHash)
	if errors.Is(err, errNotFound) || (err == nil && stored.Email != email) {
		return nil, badRequest("Unknown code request, please ask for a new code")
	}
	if err != nil {
		return nil, err
	}
	switch {
	case stored.Used:
		return nil, badRequest("This code was used already, please ask for a new code")
	case s.now().UnixMilli() > stored.ExpiresAt:
		return nil, refuse(http.StatusGone, "The code has expired, please ask for a new code")
	}
	// The attempt is counted before the code is compared, in one statement,
	// so that simultaneous guesses cannot all slip in under the limit.
	claimed, err := s.store.ClaimCodeAttempt(tokenHash, maxCodeAttempts)
	if err != nil {
		return nil, err
	}
	if !claimed {
		if stored, err = s.store.CodeTokenByHash(tokenHash); err == nil && stored.Used {
			return nil, badRequest("This code was used already, please ask for a new code")
		}
		return nil, badRequest("Too many wrong codes, please ask for a new code")
	}
	if !sameSecret(hashSecret(code), stored.CodeHash) {
		s.limits.signinFailures.record(email, s.now())
		return nil, badRequest("Wrong code")
	}
	won, err := s.store.UseCodeToken(tokenHash)
	if err != nil {
		return nil, err
	}
	if !won {
		return nil, badRequest("This code was used already, please ask for a new code")
	}
	user, err := s.store.EnsureUser(email, s.now().Unix())
	if err != nil {
		return nil, err
	}
	token := randomHex(32)
	if err := s.store.AddSession(hashSecret(token), user.ID, s.now().Unix()); err != nil {
		return nil, err
	}
	return textReply(token), nil
}

func (s *Server) getUser(c *call) (any, error) { return c.user, nil }

// maxNameLength bounds display names, in characters.
const maxNameLength = 64

func (s *Server) updateUser(c *call) (any, error) {
	name := strings.TrimSpace(c.query.Get("Name"))
	switch {
	case name == "":
		return nil, badRequest("Name is missing")
	case !utf8.ValidString(name) || utf8.RuneCountInString(name) > maxNameLength:
		return nil, badRequest("Name is too long (at most " + strconv.Itoa(maxNameLength) + " characters)")
	case hasUnsafeCharacters(name):
		return nil, badRequest("Name contains control characters")
	}
	if err := s.store.SetUserName(c.user.ID, name); err != nil {
		return nil, err
	}
	return s.store.UserByID(c.user.ID)
}

func (s *Server) updateUserUUID(c *call) (any, error) {
	if err := s.store.SetUserUUID(c.user.ID, newUUID()); err != nil {
		return nil, err
	}
	return s.store.UserByID(c.user.ID)
}

func (s *Server) getFS(c *call) (any, error) { return textReply(c.selfAddr), nil }

func (s *Server) getTURNCredential(c *call) (any, error) {
	credential, err := s.turn.forAccount(c.user.ID, s.now())
	if err != nil {
		return nil, err
	}
	return textReply(credential), nil
}

// parsePersonalCode splits "USERID-UUID" and checks it against the owner's
// current UUID; a renewed code no longer opens the room.
func (s *Server) parsePersonalCode(code string) (UserRecord, error) {
	code = strings.TrimSpace(code)
	invalid := refuse(http.StatusNotFound, "Invalid personal meeting code")
	dash := strings.Index(code, "-")
	if dash < 1 {
		return UserRecord{}, invalid
	}
	id, err := strconv.ParseInt(code[:dash], 10, 64)
	if err != nil {
		return UserRecord{}, invalid
	}
	owner, err := s.store.UserByID(id)
	if errors.Is(err, errNotFound) || (err == nil && !strings.EqualFold(owner.UUID, code[dash+1:])) {
		return UserRecord{}, invalid
	}
	return owner, err
}

func (s *Server) getUserMeeting(c *call) (any, error) {
	owner, err := s.parsePersonalCode(c.query.Get("UserMeetingCode"))
	if err != nil {
		return nil, err
	}
	return OwnerRecord{ID: owner.ID, Email: owner.Email, Name: owner.Name, UUID: owner.UUID,
		SFU: s.cfg.MeetingSFU, TURN: s.cfg.MeetingTURN}, nil
}

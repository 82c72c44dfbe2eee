package main

import (
	"errors"
	"net/http"
	"strconv"
	"strings"
	"unicode/utf8"
)

func (s *Server) getMeetingList(c *call) (any, error) {
	var f MeetingFilter
	for _, bound := range []struct {
		key    string
		target **int64
	}{{"LastMeetingID", &f.BeforeID}, {"BeginAtGreaterThan", &f.BeginAfter}, {"BeginAtLessThan", &f.BeginBefore}} {
		value, ok, err := queryInt(c.query, bound.key)
		if err != nil {
			return nil, err
		}
		if ok {
			v := value
			*bound.target = &v
		}
	}
	return s.store.MeetingsOf(c.user.ID, f)
}

// meetingByCode finds the meeting of a meeting code "ID-Code".
func (s *Server) meetingByCode(code string) (MeetingRecord, error) {
	code = strings.TrimSpace(code)
	invalid := refuse(http.StatusNotFound, "Invalid meeting code")
	dash := strings.Index(code, "-")
	if dash < 1 {
		return MeetingRecord{}, invalid
	}
	id, err := strconv.ParseInt(code[:dash], 10, 64)
	if err != nil || id <= 0 {
		return MeetingRecord{}, invalid
	}
	m, err := s.store.MeetingByID(id)
	if errors.Is(err, errNotFound) || (err == nil && !sameSecret(m.Code, code[dash+1:])) {
		return MeetingRecord{}, invalid
	}
	return m, err
}

// joinMeeting confirms attendance by meeting code. The join page sends the
// code as Code and UserMeetingCode, the create form as Code with isJoin.
func (s *Server) joinMeeting(c *call) (any, error) {
	code := c.query.Get("Code")
	if strings.TrimSpace(code) == "" {
		code = c.query.Get("UserMeetingCode")
	}
	if strings.TrimSpace(code) == "" {
		return nil, badRequest("Meeting code is missing")
	}
	// A user who keeps typing wrong codes is held off for a while, so the
	// code space cannot be searched through this call.
	now := s.now()
	if s.limits.joinFailures.reached(strconv.FormatInt(c.user.ID, 10), now) {
		return nil, refuse(http.StatusTooManyRequests, tooManyJoinsText)
	}
	m, err := s.meetingByCode(code)
	var refusal *apiError
	if errors.As(err, &refusal) {
		s.limits.joinFailures.record(strconv.FormatInt(c.user.ID, 10), now)
	}
	if err != nil {
		return nil, err
	}
	if err := s.store.AddAttendance(m.ID, c.user.ID, s.now().Unix()); err != nil {
		return nil, err
	}
	return m, nil
}

// visibleMeeting loads a meeting the caller may see; others get the same
// answer as for a meeting that does not exist.
func (s *Server) visibleMeeting(id int64, user UserRecord) (MeetingRecord, error) {
	notFound := refuse(http.StatusNotFound, "Meeting not found")
	m, err := s.store.MeetingByID(id)
	if errors.Is(err, errNotFound) {
		return m, notFound
	}
	if err != nil {
		return m, err
	}
	visible, err := s.store.CanSee(m, user.ID)
	if err != nil {
		return m, err
	}
	if !visible {
		return m, notFound
	}
	return m, nil
}

const maxTopicLength = 200
const maxTextLength = 200_000

// latestTime bounds meeting times (9999-12-31 23:59:59 UTC), so that date
// arithmetic on them, here and in clients, stays far from overflow.
const latestTime = 253402300799

// meetingCodeLength is the length of a meeting's random code: 16 letters and
// digits of a 32-character alphabet are 80 bits, out of reach of guessing.
const meetingCodeLength = 16

func validateNewMeeting(b NewMeetingBody) (NewMeetingBody, error) {
	b.Topic = strings.TrimSpace(b.Topic)
	switch {
	case b.Topic == "":
		return b, badRequest("Topic is missing")
	case !utf8.ValidString(b.Topic) || utf8.RuneCountInString(b.Topic) > maxTopicLength:
		return b, badRequest("Topic is too long")
	case hasUnsafeCharacters(b.Topic):
		return b, badRequest("Topic contains control characters")
	case len(b.Description) > maxTextLength:
		return b, badRequest("Brief is too long")
	case b.IsAudienceDefault != 1 && b.IsAudienceDefault != 2:
		return b, badRequest("IsAudienceDefault must be 1 or 2")
	case b.Recurring < 0 || b.Recurring > 3:
		return b, badRequest("Recurring must be 0, 1, 2 or 3")
	case b.BeginAt <= 0 || b.EndAt < b.BeginAt:
		return b, badRequest("The meeting must end after it begins")
	case b.EndAt > latestTime:
		return b, badRequest("The meeting must end before the year 10000")
	}
	return b, nil
}

func (s *Server) createMeeting(c *call) (any, error) {
	var body NewMeetingBody
	if err := readJSONBody(c.r, &body); err != nil {
		return nil, err
	}
	body, err := validateNewMeeting(body)
	if err != nil {
		return nil, err
	}
	recorder, pending := c.user, ""
	if strings.TrimSpace(c.query.Get("MinutesEmail")) != "" {
		email, err := normaliseEmail(c.query.Get("MinutesEmail"))
		if err != nil {
			return nil, err
		}
		// An address that never signed in gets no account: the meeting keeps
		// the address, and the account made at its first sign-in takes it.
		recorder, err = s.store.UserByEmail(email)
		if errors.Is(err, errNotFound) {
			recorder, pending = UserRecord{}, email
		} else if err != nil {
			return nil, err
		}
	}
	// Meetings naming someone else put themselves into that person's list:
	// they are rationed apart from, and tighter than, meetings of one's own.
	now := s.now()
	account := strconv.FormatInt(c.user.ID, 10)
	if !s.limits.meetings.take(account, now) {
		return nil, refuse(http.StatusTooManyRequests, tooManyMeetingsText)
	}
	if (pending != "" || recorder.ID != c.user.ID) && !s.limits.recorderNamings.take(account, now) {
		return nil, refuse(http.StatusTooManyRequests, tooManyRecordersText)
	}
	var from *MeetingRecord
	if fromID, ok, err := queryInt(c.query, "FormMeetingID"); err != nil {
		return nil, err
	} else if ok {
		source, err := s.visibleMeeting(fromID, c.user)
		if err != nil {
			return nil, err
		}
		if source.UserID != c.user.ID {
			return nil, forbidden("Only the host can create a meeting from this one")
		}
		from = &source
	}
	m := MeetingRecord{UserID: c.user.ID, MinutesUserID: recorder.ID, IsAudienceDefault: body.IsAudienceDefault,
		Topic: body.Topic, Description: body.Description, Code: randomCode(meetingCodeLength), SFU: s.cfg.MeetingSFU,
		TURN: s.cfg.MeetingTURN, BeginAt: body.BeginAt, EndAt: body.EndAt, Recurring: body.Recurring,
		pendingRecorder: pending}
	m, err = s.store.CreateMeeting(m, from, s.now().Unix())
	if errors.Is(err, errAlreadyCreated) {
		return nil, refuse(http.StatusConflict, "created")
	}
	return m, err
}

// updateMeeting applies the edits the caller's roles allow: the host's
// brief, the recorder's minutes. Other fields of the body are ignored, so a
// stale copy of the other role's text changes nothing.
func (s *Server) updateMeeting(c *call) (any, error) {
	var body MeetingRecord
	if err := readJSONBody(c.r, &body); err != nil {
		return nil, err
	}
	m, err := s.visibleMeeting(body.ID, c.user)
	if err != nil {
		return nil, err
	}
	isHost, isRecorder := m.UserID == c.user.ID, m.MinutesUserID == c.user.ID
	if !isHost && !isRecorder {
		return nil, forbidden("Only the host may change the brief and only the recorder the minutes")
	}
	if len(body.Description) > maxTextLength || len(body.Minutes) > maxTextLength {
		return nil, badRequest("Text is too long")
	}
	if isHost {
		m.Description = body.Description
	}
	if isRecorder {
		m.Minutes = body.Minutes
	}
	if err := s.store.UpdateMeetingText(m.ID, m.Description, m.Minutes); err != nil {
		return nil, err
	}
	return textReply("ok"), nil
}

func (s *Server) getMeeting(c *call) (any, error) {
	id, ok, err := queryInt(c.query, "MeetingID")
	if err != nil {
		return nil, err
	}
	if !ok {
		return nil, badRequest("MeetingID is missing")
	}
	m, err := s.visibleMeeting(id, c.user)
	if err != nil {
		return nil, err
	}
	detail := MeetingDetail{Meeting: m}
	if detail.User, err = s.store.UserByID(m.UserID); err != nil {
		return nil, err
	}
	if m.pendingRecorder != "" {
		detail.MinutesUser = UserRecord{Email: m.pendingRecorder}
	} else if detail.MinutesUser, err = s.store.UserByID(m.MinutesUserID); err != nil {
		return nil, err
	}
	if detail.MeetingUserList, detail.UserList, err = s.store.AttendanceOf(m.ID); err != nil {
		return nil, err
	}
	// A user's ID and UUID make their personal meeting code: sharing a
	// meeting must not hand out the others' rooms. Only the caller's own
	// records keep it.
	hideUUID := func(u *UserRecord) {
		if u.ID != c.user.ID {
			u.UUID = ""
		}
	}
	hideUUID(&detail.User)
	hideUUID(&detail.MinutesUser)
	for i := range detail.UserList {
		hideUUID(&detail.UserList[i])
	}
	return detail, nil
}
